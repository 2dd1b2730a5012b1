/*
 * hybrid/file-opener: hands a local file to another application of the desktop (the
 * shell's FileOpener plugin offers the applications for the file's type). The module
 * "hybrid/file-opener", shorthand hybrid.fileOpener.
 *
 *   hybrid.fileOpener.open('/path/to/report.pdf', 'application/pdf').then(...);
 *
 * The file is a local path or a file:// URL; the MIME type is optional (the name's
 * extension decides then). Resolves with "" once the applications are offered; rejects
 * with { status: "9", message } when no application handles the type ("Could not
 * handle UTI") or there is no such file ("File not found"). Without callbacks it
 * returns a Promise.
 */
(function (global) {
    'use strict';

    var hybrid = global.hybrid;
    if (!hybrid || typeof hybrid.define !== 'function') {
        throw new Error('hybrid/file-opener needs the hybrid core above');
    }

    hybrid.define('hybrid/file-opener', function (require, exports, module) {
        var exec = require('hybrid/exec');

        // Each run of escapes is decoded; a "%" that starts none ("100%.pdf") and a run
        // that is not UTF-8 stay as they are, so every URL names a file and none throws.
        function decodeEscapes(text) {
            return text.replace(/(?:%[0-9A-Fa-f]{2})+/g, function (run) {
                try {
                    return decodeURIComponent(run);
                } catch (e) {
                    return run;
                }
            });
        }

        function localPath(file) {
            file = String(file);
            if (file.indexOf('file://') !== 0) return file;
            var rest = file.slice('file://'.length);
            var path = rest.slice(rest.indexOf('/'));
            return decodeEscapes(path.split('?')[0].split('#')[0]);
        }

        function open(file, mimeType, success, fail) {
            var args = [localPath(file)];
            if (mimeType) args.push(String(mimeType));
            var promise = exec.promise('FileOpener', 'open', args);
            if (typeof success !== 'function' && typeof fail !== 'function') return promise;
            promise.then(function (value) {
                if (typeof success === 'function') success(value);
            }, function (reason) {
                if (typeof fail === 'function') fail(reason);
            });
            return undefined;
        }

        module.exports = { open: open };
    });

    hybrid.fileOpener = hybrid.require('hybrid/file-opener');
})(window);
