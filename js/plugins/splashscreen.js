// The launch image over the page: hybrid.splashscreen.show() and hide().
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/splashscreen', function (require, exports, module) {
        var exec = require('hybrid/exec');
        module.exports = {
            show: function () {
                exec(null, null, 'SplashScreen', 'show', []);
            },
            hide: function () {
                exec(null, null, 'SplashScreen', 'hide', []);
            }
        };
    });
    hybrid.splashscreen = hybrid.require('hybrid/splashscreen');
})(window);
