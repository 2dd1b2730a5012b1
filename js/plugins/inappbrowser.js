// A second browser window: hybrid.inAppBrowser.open(url, target, options) opens url in
// this page ("_self", when the app may load it), in the desktop's default application
// ("_system") or in a browser window of its own ("_blank" and any other target), and
// answers with an object that hears "loadstart", "loadstop", "loaderror" and "exit",
// runs script and inserts style in that window, shows it and closes it.
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/inappbrowser', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'InAppBrowser';
        var EVENTS = ['loadstart', 'loadstop', 'loaderror', 'exit'];

        function InAppBrowser() {
            this.channels = {};
            for (var i = 0; i < EVENTS.length; i++) this.channels[EVENTS[i]] = [];
        }

        InAppBrowser.prototype = {
            _eventHandler: function (event) {
                if (!event || !Object.prototype.hasOwnProperty.call(this.channels, event.type)) return;
                var listeners = this.channels[event.type].slice();
                for (var i = 0; i < listeners.length; i++) {
                    try {
                        listeners[i].call(this, event);
                    } catch (e) {
                        setTimeout(function () { throw e; }, 0);
                    }
                }
            },
            addEventListener: function (type, listener) {
                var list = this.channels[type];
                if (list && typeof listener === 'function' && list.indexOf(listener) < 0) list.push(listener);
            },
            removeEventListener: function (type, listener) {
                var list = this.channels[type];
                var at = list ? list.indexOf(listener) : -1;
                if (at >= 0) list.splice(at, 1);
            },
            close: function () {
                exec(null, null, SERVICE, 'close', []);
            },
            show: function () {
                exec(null, null, SERVICE, 'show', []);
            },
            // details: { code } or { file }; callback (optional) gets an array with the
            // script's value (for code) or nothing (for a file), once it has run.
            executeScript: function (details, callback) {
                inject(details, callback, 'injectScriptCode', 'injectScriptFile', 'executeScript');
            },
            // details: { code } or { file }; callback (optional) runs once the style is in.
            insertCSS: function (details, callback) {
                inject(details, callback, 'injectStyleCode', 'injectStyleFile', 'insertCSS');
            }
        };

        function inject(details, callback, codeAction, fileAction, name) {
            var answer = typeof callback === 'function' ? callback : null;
            if (details && typeof details.code === 'string') {
                exec(answer, null, SERVICE, codeAction, [details.code]);
            } else if (details && typeof details.file === 'string') {
                exec(answer, null, SERVICE, fileAction, [details.file]);
            } else {
                throw new Error(name + ' needs { code } or { file }');
            }
        }

        function open(url, target, options) {
            var browser = new InAppBrowser();
            var handler = function (event) { browser._eventHandler(event); };
            exec(handler, handler, SERVICE, 'open',
                 [String(url), target || '_self', typeof options === 'string' ? options : '']);
            return browser;
        }

        module.exports = {
            open: open,
            // Makes window.open open the browser window (target "_blank" by default).
            replaceWindowOpen: function () {
                global.open = function (url, target, features) {
                    return open(url, target || '_blank', features);
                };
            }
        };
    });
    hybrid.inAppBrowser = hybrid.require('hybrid/inappbrowser');
})(window);
