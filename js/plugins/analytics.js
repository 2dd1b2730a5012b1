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
 * config.xml. Calls are fire-and-forget (but isEnabled and social.shareCounts): the plugin
 * does not answer, and arguments the library refuses (an empty event id, a non-map
 * attribute argument) are dropped.
 *
 * The user may refuse analytics: setEnabled(false) stops all recording and uploading and
 * deletes what was not yet uploaded, setEnabled(true) starts again with a new session; the
 * choice is kept across starts, and isEnabled() answers it (a Promise of a boolean):
 *
 *   hybrid.analytics.setEnabled(false);
 *   hybrid.analytics.isEnabled().then(function (on) { ... });
 *
 * Games record levels and money with hybrid.analytics.game; shares to social platforms
 * are counted by the share-statistics service with hybrid.analytics.social.shareCounts,
 * which answers (a Promise):
 *
 *   hybrid.analytics.game.startLevel('1-1');
 *   hybrid.analytics.game.pay(4.99, 1, 'gems', 50, 0.1);
 *   hybrid.analytics.game.finishLevel();
 *   hybrid.analytics.social.shareCounts([{ platformType: 'mastodon', postId: '42' }], 'launch');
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
            endEvent: function (eventId, label) { send('endEvent', optional([eventId], label)); },
            setLocation: function (latitude, longitude) {
                send('setLocation', [latitude, longitude]);
            },
            setEnabled: function (on) { send('setEnabled', [on]); },
            isEnabled: function () { return exec.promise(SERVICE, 'isEnabled', []); },
            game: {
                startLevel: function (level) { send('startLevel', [level]); },
                finishLevel: function (level) { send('finishLevel', optional([], level)); },
                failLevel: function (level) { send('failLevel', optional([], level)); },
                pauseLevel: function (level) { send('pauseLevel', [level]); },
                resumeLevel: function (level) { send('resumeLevel', [level]); },
                // pay(cash, source, coin) or pay(cash, source, item, amount, price)
                pay: function () { send('pay', Array.prototype.slice.call(arguments)); },
                buy: function (item, amount, price) { send('buy', [item, amount, price]); },
                use: function (item, amount, price) { send('use', [item, amount, price]); },
                // bonus(coin, source) or bonus(item, amount, price, source)
                bonus: function () { send('bonus', Array.prototype.slice.call(arguments)); },
                setUserLevelId: function (level) { send('setUserLevelId', [level]); }
            },
            social: {
                shareCounts: function (shares, topic) {
                    return exec.promise(SERVICE, 'shareCounts', optional([shares], topic));
                }
            }
        };
    });

    hybrid.analytics = hybrid.require('hybrid/analytics');
})(window);
