// The on-screen keyboard: window events "native.keyboardshow" / "native.showkeyboard"
// (with keyboardHeight) and "native.keyboardhide" / "native.hidekeyboard", the flag
// hybrid.plugins.Keyboard.isVisible, and close / show / disableScroll /
// hideKeyboardAccessoryBar.
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/keyboard', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'Keyboard';

        module.exports = {
            isVisible: false,
            hideKeyboardAccessoryBar: function (hide) {
                exec(null, null, SERVICE, 'hideKeyboardAccessoryBar', [!!hide]);
            },
            disableScroll: function (disable) {
                exec(null, null, SERVICE, 'disableScroll', [!!disable]);
            },
            close: function () {
                exec(null, null, SERVICE, 'close', []);
            },
            show: function () {
                exec(null, null, SERVICE, 'show', []);
            }
        };
    });
    hybrid.plugins = hybrid.plugins || {};
    hybrid.plugins.Keyboard = hybrid.require('hybrid/keyboard');
})(window);
