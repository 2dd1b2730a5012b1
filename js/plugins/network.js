/*
 * hybrid/network: the network connection, navigator.connection style. hybrid.network.type
 * is "wifi", "cellular", "none" or "unknown" (the shell reports wired links as "wifi"),
 * kept up to date by the native "NetworkStatus" service; every change calls the
 * "change" listeners and fires the document events "online" or "offline" when
 * reachability itself changes. In an app whose config.xml does not map the service (the
 * shell lists the mapped ones in window.__hybridServices), nothing is asked at start:
 * the type stays "unknown" and ready resolves with it.
 */
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/network', function (require, exports, module) {
        var exec = require('hybrid/exec');

        var Connection = {
            UNKNOWN: 'unknown',
            ETHERNET: 'ethernet',
            WIFI: 'wifi',
            CELL_2G: '2g',
            CELL_3G: '3g',
            CELL_4G: '4g',
            CELL: 'cellular',
            NONE: 'none'
        };

        var listeners = [];
        var network = {
            Connection: Connection,
            type: Connection.UNKNOWN,
            onchange: null,
            addEventListener: function (type, listener) {
                if (type === 'change' && typeof listener === 'function' && listeners.indexOf(listener) < 0) {
                    listeners.push(listener);
                }
            },
            removeEventListener: function (type, listener) {
                var i = listeners.indexOf(listener);
                if (type === 'change' && i >= 0) listeners.splice(i, 1);
            },
            // Calls success with the current type (once).
            getInfo: function (success, error) {
                exec(success, error, 'NetworkStatus', 'getConnectionInfo', []);
            }
        };

        var answered = false;
        var services = global.__hybridServices;
        var mapped = !Array.isArray(services) || services.indexOf('networkstatus') >= 0;
        network.ready = new Promise(function (resolve) {
            if (!mapped) {
                resolve(network.type);
                return;
            }
            exec(function (type) {
                var previous = network.type;
                network.type = typeof type === 'string' ? type : Connection.UNKNOWN;
                if (!answered) {
                    answered = true;
                    resolve(network.type);
                    if (network.type === Connection.NONE) hybrid.fireDocumentEvent('offline');
                    return;
                }
                if (previous === network.type) return;
                var event = { type: 'change', previous: previous, current: network.type };
                listeners.slice().forEach(function (listener) { listener.call(network, event); });
                if (typeof network.onchange === 'function') network.onchange.call(network, event);
                if (network.type === Connection.NONE) hybrid.fireDocumentEvent('offline');
                else if (previous === Connection.NONE) hybrid.fireDocumentEvent('online');
            }, function () {
                resolve(network.type);
            }, 'NetworkStatus', 'getConnectionInfo', []);
        });

        module.exports = network;
    });
    hybrid.network = hybrid.require('hybrid/network');
})(window);
