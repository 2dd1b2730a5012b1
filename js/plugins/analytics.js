/*
 * hybrid/analytics: usage analytics through the shell's AnalyticsPlugin (the Pulse
 * library). The module "hybrid/analytics", shorthand hybrid.analytics.
 *
 *   hybrid.analytics.pageStart('settings');       // the library starts on first use
 *   hybrid.analytics.pageEvent('saved');
 *   hybrid.analytics.eventWithAttributes('buy', { item: 'book' }, 2);
 *   hybrid.analytics.pageEnd('settings');
 *
 * The app key and channel come from the preferences "PulseAppKey" and "PulseChannel" of
 * config.xml. Calls are fire-and-forget: the plugin never answers, and arguments the
 * library refuses (an empty event id, a non-map attribute argument) are dropped.
 */
(function (global) {
    'use strict';

    var hybrid = global.hybrid;
    if (!hybrid || typeof hybrid.define !== 'function') {
        throw new Error('hybrid/analytics needs the hybrid core above');
    }

    hybrid.define('hybrid/analytics', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'AnalyticsPlugin';

        function send(action, args) {
            exec(null, null, SERVICE, action, args || []);
        }

        function optional(args, value) {
            if (value !== undefined && value !== null) args.push(value);
            return args;
        }

        module.exports = {
            init: function () { send('init'); },
            setDebugMode: function (flag) { send('setDebugMode', [flag]); },
            onPause: function () { send('onPause'); },
            onResume: function () { send('onResume'); },
            pageStart: function (page) { send('pageStart', [page]); },
            pageEnd: function (page) { send('pageEnd', [page]); },
            pageEvent: function (eventId) { send('pageEvent', [eventId]); },
            eventWithLabel: function (eventId, label) { send('eventWithLabel', [eventId, label]); },
            eventWithCount: function (eventId, count, label) {
                send('eventWithCount', optional([eventId, count], label));
            },
            eventWithAttributes: function (eventId, attributes, counter) {
                send('eventWithAttributes', optional([eventId, attributes], counter));
            },
            beginEvent: function (eventId, label) { send('beginEvent', optional([eventId], label)); },
            endEvent: function (eventId, label) { send('endEvent', optional([eventId], label)); }
        };
    });

    hybrid.analytics = hybrid.require('hybrid/analytics');
})(window);
