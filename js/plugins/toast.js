// Short notices over the page: hybrid.toast.show(message, duration, position), with
// duration "short" (2 s) or "long" (5 s) and position "top", "center" or "bottom".
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/toast', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'Toast';

        function show(message, duration, position, success, error) {
            var options = { message: message, duration: duration, position: position };
            if (position && typeof position === 'object') {
                options.position = position.position;
                options.addPixelsY = position.addPixelsY;
            }
            exec(success, error, SERVICE, 'show', [options]);
        }

        function shortcut(duration, position) {
            return function (message, success, error) {
                show(message, duration, position, success, error);
            };
        }

        module.exports = {
            show: show,
            showShortTop: shortcut('short', 'top'),
            showShortCenter: shortcut('short', 'center'),
            showShortBottom: shortcut('short', 'bottom'),
            showLongTop: shortcut('long', 'top'),
            showLongCenter: shortcut('long', 'center'),
            showLongBottom: shortcut('long', 'bottom'),
            hide: function (success, error) {
                exec(success, error, SERVICE, 'hide', []);
            }
        };
    });
    hybrid.toast = hybrid.require('hybrid/toast');
})(window);
