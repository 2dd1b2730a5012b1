/*
 * hybrid.js: the page's half of the bridge to the hybrid shell, its core.
 *
 * The build joins this core and the plugin modules (js/plugins/) into one hybrid.js;
 * a page loads that file before its own scripts. The core defines the global `hybrid` with a tiny module system (hybrid.define /
 * hybrid.require), the "hybrid/exec" module that queues calls to native plugins and
 * receives their results, the document and window event helpers the shell calls, and
 * the "shellready" document event.
 *
 * Calls are queued as a batch: the JSON text of an array of
 * [callbackId, service, action, args] entries. The shell is told that calls are waiting
 * by one of four signals (see exec.setJsToNativeBridgeMode):
 *   "message"  - the batch itself, posted to the script message handler "hsbridge"
 *                (the fastest; the default when the shell offers it);
 *   "hsbridge" - a hidden frame navigates to "hsbridge://ready" and the shell fetches
 *                the queue (the default otherwise);
 *   "fragment" - a hidden frame navigates to this page's URL with the fragment "%01"
 *                followed by the percent-encoded batch (a page that is not a file sends
 *                the fragment alone, and the shell fetches the queue);
 *   "xhr"      - a request to "/!hs_exec" with the header "rc" (a request counter,
 *                repeated in the query as "rc=") and the shell then fetches the queue.
 *                A page loaded from files needs the shell's AllowFileAccessFromFileURLs
 *                setting for this form.
 * The shell calls back by evaluating
 *   hybrid.require('hybrid/exec').fetchQueuedCalls()
 *   hybrid.require('hybrid/exec').deliverResult(id, status, message, keep)
 *   hybrid.require('hybrid/exec').evalAndFetch(function(){ ... })
 * each of which returns the calls queued meanwhile (a batch text, or "").
 *
 * Only the top-level page and frames showing the app's own files may drive the bridge;
 * the shell refuses calls from frames of any other origin.
 */
(function (global) {
    'use strict';

    if (global.hybrid && typeof global.hybrid.define === 'function') {
        return; // loaded twice: keep the first instance and its callbacks
    }

    // ---- module system -------------------------------------------------------------

    var factories = {};
    var modules = {};

    function define(id, factory) {
        if (typeof id !== 'string' || typeof factory !== 'function') {
            throw new TypeError('hybrid.define(id, factory) needs a string and a function');
        }
        if (Object.prototype.hasOwnProperty.call(factories, id)) {
            // A page that loads the library although the shell injected it runs every
            // module a second time: the first definition stays, as the first core does.
            return;
        }
        factories[id] = factory;
    }

    function require(id) {
        if (Object.prototype.hasOwnProperty.call(modules, id)) {
            return modules[id].exports;
        }
        if (!Object.prototype.hasOwnProperty.call(factories, id)) {
            throw new Error('module ' + id + ' not found');
        }
        var module = { id: id, exports: {} };
        modules[id] = module;
        try {
            factories[id](require, module.exports, module);
        } catch (e) {
            delete modules[id];
            throw e;
        }
        return module.exports;
    }

    var hybrid = {
        version: '1.0.0',
        define: define,
        require: require
    };

    // ---- events --------------------------------------------------------------------

    function makeEvent(type, data) {
        var event;
        try {
            event = new CustomEvent(type, { bubbles: false, cancelable: false, detail: data });
        } catch (e) {
            event = document.createEvent('Events');
            event.initEvent(type, false, false);
        }
        if (data && typeof data === 'object') {
            for (var key in data) {
                if (Object.prototype.hasOwnProperty.call(data, key) && !(key in event)) {
                    event[key] = data[key];
                }
            }
        }
        return event;
    }

    // Fires a document event. bNoDetach: run the listeners right away (the shell uses it
    // for "pause", whose listeners must run before the app is suspended); otherwise the
    // event is dispatched on a later turn so the shell's evaluation returns at once.
    hybrid.fireDocumentEvent = function (type, data, bNoDetach) {
        var event = makeEvent(type, data);
        if (bNoDetach) {
            document.dispatchEvent(event);
        } else {
            setTimeout(function () { document.dispatchEvent(event); }, 0);
        }
    };

    hybrid.fireWindowEvent = function (type, data) {
        var event = makeEvent(type, data);
        setTimeout(function () { global.dispatchEvent(event); }, 0);
    };

    // "shellready" fires once, after the document has loaded; listeners added later are
    // still called (on a later turn), so scripts need not race it.
    hybrid.shellReady = false;
    var addDocumentListener = document.addEventListener;
    document.addEventListener = function (type, listener, options) {
        addDocumentListener.call(document, type, listener, options);
        if (type === 'shellready' && hybrid.shellReady && listener) {
            var event = makeEvent('shellready');
            setTimeout(function () {
                if (typeof listener === 'function') listener.call(document, event);
                else if (typeof listener.handleEvent === 'function') listener.handleEvent(event);
            }, 0);
        }
    };

    function announceReady() {
        if (hybrid.shellReady) return;
        hybrid.shellReady = true;
        document.dispatchEvent(makeEvent('shellready'));
    }

    // ---- hybrid/exec -----------------------------------------------------------------

    define('hybrid/exec', function (require, exports, module) {
        var STATUS_NO_RESULT = 0;
        var STATUS_OK = 1;
        var MAX_CALLBACK_ID = 100;

        var modes = { message: 'message', hsbridge: 'hsbridge', fragment: 'fragment', xhr: 'xhr' };
        var requestedMode = typeof global.hybridBridgeMode === 'string' ? global.hybridBridgeMode : 'auto';

        var queue = [];
        var callbacks = {};
        var callbackCounter = Math.floor(Math.random() * 2000000000);
        var requestCounter = 0;
        var flushScheduled = false;
        var bridgeFrame = null;

        function messageHandler() {
            var w = global.webkit;
            return w && w.messageHandlers && w.messageHandlers.hsbridge ? w.messageHandlers.hsbridge : null;
        }

        function currentMode() {
            if (requestedMode === 'auto') return messageHandler() ? modes.message : modes.hsbridge;
            if (requestedMode === modes.message && !messageHandler()) return modes.hsbridge;
            return requestedMode;
        }

        // ---- argument and result encoding ----

        function isBinary(value) {
            return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
        }

        function base64FromBytes(bytes) {
            var chunks = [];
            for (var i = 0; i < bytes.length; i += 0x8000) {
                chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
            }
            return btoa(chunks.join(''));
        }

        function bytesOf(value) {
            if (value instanceof ArrayBuffer) return new Uint8Array(value);
            return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        }

        function encodeArgs(args) {
            if (!Array.isArray(args)) args = args === undefined ? [] : [args];
            return args.map(function (arg) {
                return isBinary(arg) ? { HSType: 'ArrayBuffer', data: base64FromBytes(bytesOf(arg)) } : arg;
            });
        }

        function arrayBufferFromBase64(text) {
            var binary = atob(text);
            var bytes = new Uint8Array(binary.length);
            for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
            return bytes.buffer;
        }

        function decodeMessage(message) {
            if (message && typeof message === 'object' && !Array.isArray(message)) {
                if (message.HSType === 'ArrayBuffer' && typeof message.data === 'string') {
                    return arrayBufferFromBase64(message.data);
                }
            }
            return message;
        }

        // The success and failure callbacks' arguments: a multipart message becomes one
        // argument per part.
        function callbackArgs(message) {
            if (message && typeof message === 'object' && message.HSType === 'MultiPart' &&
                Array.isArray(message.messages)) {
                return message.messages.map(decodeMessage);
            }
            return [decodeMessage(message)];
        }

        function callbackIdFor(service) {
            var prefix = String(service).replace(/[^A-Za-z0-9._-]/g, '_');
            var counter = String(callbackCounter++);
            return prefix.slice(0, MAX_CALLBACK_ID - counter.length) + counter;
        }

        // ---- signalling the shell ----

        function frameHost() {
            return document.body || document.documentElement;
        }

        function hiddenFrame() {
            var frame = document.createElement('iframe');
            frame.style.display = 'none';
            frame.setAttribute('aria-hidden', 'true');
            frameHost().appendChild(frame);
            return frame;
        }

        function pageURLWithoutFragment() {
            var href = global.location.href;
            var hash = href.indexOf('#');
            return hash < 0 ? href : href.slice(0, hash);
        }

        function signalShell() {
            switch (currentMode()) {
            case modes.message:
                var batch = fetchQueuedCalls();
                if (batch) messageHandler().postMessage(batch);
                break;
            case modes.fragment:
                // The shell takes a batch riding in the URL only from a page that is a
                // file (pages of a server could forge it); a page from a server leaves
                // its calls queued and the empty fragment makes the shell fetch them.
                var text = global.location.protocol === 'file:' ? fetchQueuedCalls() : '';
                if (!text && !queue.length) break;
                // A frame of its own per batch: a second navigation of one frame could
                // cancel the first before the shell saw it, and lose its calls.
                var frame = hiddenFrame();
                frame.src = pageURLWithoutFragment() + '#%01' + encodeURIComponent(text);
                setTimeout(function () { frame.parentNode && frame.parentNode.removeChild(frame); }, 2000);
                break;
            case modes.xhr:
                // The counter goes in the query too: requests of pages loaded from
                // files carry no custom headers.
                var rc = String(++requestCounter);
                var xhr = new XMLHttpRequest();
                xhr.open('HEAD', '/!hs_exec?rc=' + rc, true);
                xhr.setRequestHeader('rc', rc);
                xhr.send(null);
                break;
            default:
                if (!bridgeFrame || !bridgeFrame.parentNode) bridgeFrame = hiddenFrame();
                bridgeFrame.src = 'hsbridge://ready';
                break;
            }
        }

        function flush() {
            flushScheduled = false;
            if (queue.length) signalShell();
        }

        function scheduleFlush() {
            if (flushScheduled) return;
            flushScheduled = true;
            // Calls made in one turn of the page leave as one batch.
            Promise.resolve().then(flush);
        }

        // ---- the page's functions ----

        function exec(success, fail, service, action, args) {
            if (typeof service !== 'string' || !service || typeof action !== 'string' || !action) {
                throw new TypeError('exec needs a service and an action');
            }
            var callbackId = 'INVALID';
            if (typeof success === 'function' || typeof fail === 'function') {
                callbackId = callbackIdFor(service);
                callbacks[callbackId] = { success: success, fail: fail };
            }
            queue.push([callbackId, service, action, encodeArgs(args)]);
            scheduleFlush();
        }

        function fetchQueuedCalls() {
            if (!queue.length) return '';
            var calls = queue;
            queue = [];
            try {
                return JSON.stringify(calls);
            } catch (e) {
                // One call whose arguments cannot be written as JSON (a cycle, nesting
                // deeper than the engine writes) must not hold back the calls beside it,
                // nor every later one: each is written on its own, and one that cannot
                // be is answered with its error.
                var parts = [];
                calls.forEach(function (call) {
                    try {
                        parts.push(JSON.stringify(call));
                    } catch (error) {
                        refuseCall(call[0], error);
                    }
                });
                return parts.length ? '[' + parts.join(',') + ']' : '';
            }
        }

        // Answers a call that never left the page with its failure, in a turn of its own.
        function refuseCall(callbackId, error) {
            var callback = callbacks[callbackId];
            if (!callback) return;
            delete callbacks[callbackId];
            var message = 'The call\'s arguments cannot be sent: ' + (error && error.message ? error.message : String(error));
            setTimeout(function () {
                if (typeof callback.fail !== 'function') return;
                try {
                    callback.fail(message);
                } catch (e) {
                    logError('Error in error callback: ' + callbackId, e);
                }
            }, 0);
        }

        function deliverResult(callbackId, status, message, keepCallback) {
            var callback = callbacks[callbackId];
            if (callback) {
                if (status !== STATUS_NO_RESULT && !keepCallback) delete callbacks[callbackId];
                try {
                    if (status === STATUS_OK) {
                        if (typeof callback.success === 'function') callback.success.apply(null, callbackArgs(message));
                    } else if (status !== STATUS_NO_RESULT) {
                        if (typeof callback.fail === 'function') callback.fail.apply(null, callbackArgs(message));
                    }
                } catch (e) {
                    logError('Error in ' + (status === STATUS_OK ? 'success' : 'error') +
                             ' callback: ' + callbackId, e);
                }
            }
            return fetchQueuedCalls();
        }

        function evalAndFetch(func) {
            try {
                func();
            } catch (e) {
                logError('Error in script from the shell', e);
            }
            return fetchQueuedCalls();
        }

        function logError(what, e) {
            if (global.console && console.error) console.error(what + ' = ' + (e && e.stack ? e.stack : e));
        }

        // exec's Promise form: resolves with the first success (several arguments of a
        // multipart result arrive as an array), rejects with the first failure.
        function execPromise(service, action, args) {
            return new Promise(function (resolve, reject) {
                exec(function () {
                    resolve(arguments.length > 1 ? Array.prototype.slice.call(arguments) : arguments[0]);
                }, function () {
                    reject(arguments.length > 1 ? Array.prototype.slice.call(arguments) : arguments[0]);
                }, service, action, args);
            });
        }

        function setJsToNativeBridgeMode(mode) {
            if (mode !== 'auto' && !Object.prototype.hasOwnProperty.call(modes, mode)) {
                throw new Error('unknown bridge mode: ' + mode);
            }
            requestedMode = mode;
        }

        exec.fetchQueuedCalls = fetchQueuedCalls;
        exec.deliverResult = deliverResult;
        exec.evalAndFetch = evalAndFetch;
        exec.promise = execPromise;
        exec.jsToNativeModes = modes;
        exec.setJsToNativeBridgeMode = setJsToNativeBridgeMode;
        exec.getJsToNativeBridgeMode = currentMode;
        exec.pendingCallbackCount = function () { return Object.keys(callbacks).length; };
        module.exports = exec;
    });

    hybrid.exec = function () {
        return require('hybrid/exec').apply(null, arguments);
    };
    hybrid.execPromise = function (service, action, args) {
        return require('hybrid/exec').promise(service, action, args);
    };

    global.hybrid = hybrid;

    if (document.readyState === 'loading') {
        addDocumentListener.call(document, 'DOMContentLoaded', announceReady);
    } else {
        setTimeout(announceReady, 0);
    }
})(window);
