/*
 * hybrid/camera: takes or picks pictures through the native "Camera" service.
 * getPicture(success, fail, options) answers with Base64 text, a file:// URL or the
 * picked file's own URL (options.destinationType); cleanup() removes the temporary
 * pictures. The constants are hybrid.camera.DestinationType, PictureSourceType,
 * EncodingType, MediaType, Direction and PopoverArrowDirection (also as hybrid.Camera).
 */
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/camera', function (require, exports, module) {
        var exec = require('hybrid/exec');

        var Camera = {
            DestinationType: { DATA_URL: 0, FILE_URI: 1, NATIVE_URI: 2 },
            PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
            EncodingType: { JPEG: 0, PNG: 1 },
            MediaType: { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 },
            Direction: { BACK: 0, FRONT: 1 },
            PopoverArrowDirection: { ARROW_UP: 1, ARROW_DOWN: 2, ARROW_LEFT: 4, ARROW_RIGHT: 8, ARROW_ANY: 15 }
        };

        function option(options, name, fallback) {
            return options && options[name] !== undefined && options[name] !== null ? options[name] : fallback;
        }

        function getPicture(success, fail, options) {
            if (typeof success !== 'function') throw new TypeError('getPicture needs a success callback');
            options = options || {};
            var width = option(options, 'targetWidth', null);
            var height = option(options, 'targetHeight', null);
            var args = [
                option(options, 'quality', 50),
                option(options, 'destinationType', Camera.DestinationType.FILE_URI),
                option(options, 'sourceType', Camera.PictureSourceType.CAMERA),
                width,
                height,
                option(options, 'encodingType', Camera.EncodingType.JPEG),
                option(options, 'mediaType', Camera.MediaType.PICTURE),
                !!option(options, 'allowEdit', false),
                !!option(options, 'correctOrientation', false),
                !!option(options, 'saveToPhotoAlbum', false),
                option(options, 'popoverOptions', null),
                option(options, 'cameraDirection', Camera.Direction.BACK)
            ];
            exec(success, fail, 'Camera', 'takePicture', args);
        }

        function cleanup(success, fail) {
            exec(success, fail, 'Camera', 'cleanup', []);
        }

        var camera = { getPicture: getPicture, cleanup: cleanup };
        Object.keys(Camera).forEach(function (key) { camera[key] = Camera[key]; });
        module.exports = camera;
    });
    hybrid.camera = hybrid.require('hybrid/camera');
    hybrid.Camera = hybrid.camera;
})(window);
