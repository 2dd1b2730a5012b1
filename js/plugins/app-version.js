/*
 * hybrid/app-version: the application's name, identifier and versions from its
 * Info.json, through the native "AppVersion" service. Each function calls its callbacks
 * when given, else returns a Promise; a value the app does not declare is undefined.
 */
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/app-version', function (require, exports, module) {
        var exec = require('hybrid/exec');

        function ask(action) {
            return function (success, error) {
                var promise = exec.promise('AppVersion', action, []).then(function (value) {
                    return value === null ? undefined : value;
                });
                if (typeof success !== 'function' && typeof error !== 'function') return promise;
                promise.then(function (value) {
                    if (typeof success === 'function') success(value);
                }, function (reason) {
                    if (typeof error === 'function') error(reason);
                });
                return undefined;
            };
        }

        module.exports = {
            getAppName: ask('getAppName'),
            getPackageName: ask('getPackageName'),
            getVersionNumber: ask('getVersionNumber'),
            getVersionCode: ask('getVersionCode')
        };
    });
    hybrid.appVersion = hybrid.require('hybrid/app-version');
})(window);
