/*
 * hybrid/device: what the page runs on. hybrid.device is filled from the native
 * "Device" service as soon as the library loads (normally before "shellready");
 * hybrid.device.ready resolves with it once filled. In an app whose config.xml does
 * not map the service (the shell lists the mapped ones in window.__hybridServices),
 * nothing is asked at start and ready rejects.
 */
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/device', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var FIELDS = ['manufacturer', 'model', 'platform', 'version', 'uuid', 'shell'];

        var device = {
            available: false,
            manufacturer: null,
            model: null,
            platform: null,
            version: null,
            uuid: null,
            shell: null
        };

        // Asks the shell again; calls success with the device object.
        device.getInfo = function (success, error) {
            exec(function (info) {
                FIELDS.forEach(function (key) {
                    device[key] = info && typeof info[key] === 'string' ? info[key] : null;
                });
                device.available = true;
                if (typeof success === 'function') success(device);
            }, error, 'Device', 'getDeviceInfo', []);
        };

        var services = global.__hybridServices;
        var mapped = !Array.isArray(services) || services.indexOf('device') >= 0;
        device.ready = new Promise(function (resolve, reject) {
            if (mapped) device.getInfo(resolve, reject);
            else reject(new Error('the app does not map the "Device" service in config.xml'));
        });
        // A page that never asks for the promise must not see an unhandled rejection.
        device.ready.catch(function () {});

        module.exports = device;
    });
    hybrid.device = hybrid.require('hybrid/device');
})(window);
