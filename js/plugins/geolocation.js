/*
 * hybrid/geolocation: the device's position, navigator.geolocation style, through the
 * native "Geolocation" service. timeout and maximumAge are handled here: a cached
 * position young enough answers at once, and a request (or a watch, between fixes)
 * that waits longer than its timeout gets a TIMEOUT error. enableHighAccuracy goes to
 * the shell.
 */
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/geolocation', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'Geolocation';

        function PositionError(code, message) {
            this.code = code;
            this.message = message || '';
        }
        PositionError.PERMISSION_DENIED = PositionError.prototype.PERMISSION_DENIED = 1;
        PositionError.POSITION_UNAVAILABLE = PositionError.prototype.POSITION_UNAVAILABLE = 2;
        PositionError.TIMEOUT = PositionError.prototype.TIMEOUT = 3;

        var lastPosition = null;
        var watches = {};
        var nextWatch = 1;

        function parseOptions(options) {
            var parsed = { enableHighAccuracy: false, timeout: Infinity, maximumAge: 0 };
            if (options && typeof options === 'object') {
                if (options.enableHighAccuracy !== undefined) parsed.enableHighAccuracy = !!options.enableHighAccuracy;
                if (typeof options.timeout === 'number' && !isNaN(options.timeout)) {
                    parsed.timeout = Math.max(0, options.timeout);
                }
                if (typeof options.maximumAge === 'number' && !isNaN(options.maximumAge)) {
                    parsed.maximumAge = Math.max(0, options.maximumAge);
                }
            }
            return parsed;
        }

        function toPosition(p) {
            lastPosition = {
                coords: {
                    latitude: p.latitude,
                    longitude: p.longitude,
                    altitude: p.altitude,
                    accuracy: p.accuracy,
                    altitudeAccuracy: p.altitudeAccuracy,
                    heading: p.heading,
                    speed: p.velocity
                },
                timestamp: p.timestamp
            };
            return lastPosition;
        }

        function toError(e) {
            if (e && typeof e === 'object') return new PositionError(e.code, e.message);
            return new PositionError(PositionError.POSITION_UNAVAILABLE, String(e));
        }

        function timer(timeout, onTimeout) {
            if (timeout === Infinity) return null;
            return setTimeout(onTimeout, timeout);
        }

        function getCurrentPosition(success, error, options) {
            if (typeof success !== 'function') throw new TypeError('getCurrentPosition needs a success callback');
            var o = parseOptions(options);
            var fail = typeof error === 'function' ? error : function () {};
            if (lastPosition && Date.now() - lastPosition.timestamp <= o.maximumAge) {
                var cached = lastPosition;
                setTimeout(function () { success(cached); }, 0);
                return;
            }
            if (o.timeout === 0) {
                setTimeout(function () { fail(new PositionError(PositionError.TIMEOUT, 'Position retrieval timed out.')); }, 0);
                return;
            }
            var done = false;
            var timeoutId = timer(o.timeout, function () {
                done = true;
                fail(new PositionError(PositionError.TIMEOUT, 'Position retrieval timed out.'));
            });
            exec(function (p) {
                if (done) return;
                done = true;
                clearTimeout(timeoutId);
                success(toPosition(p));
            }, function (e) {
                if (done) return;
                done = true;
                clearTimeout(timeoutId);
                fail(toError(e));
            }, SERVICE, 'getLocation', [o.enableHighAccuracy]);
        }

        function watchPosition(success, error, options) {
            if (typeof success !== 'function') throw new TypeError('watchPosition needs a success callback');
            var o = parseOptions(options);
            var fail = typeof error === 'function' ? error : function () {};
            var id = String(nextWatch++);
            var watch = { timeoutId: null };
            function arm() {
                clearTimeout(watch.timeoutId);
                watch.timeoutId = timer(o.timeout, function () {
                    if (watches[id] !== watch) return;
                    fail(new PositionError(PositionError.TIMEOUT, 'Position retrieval timed out.'));
                    arm();
                });
            }
            watches[id] = watch;
            arm();
            exec(function (p) {
                if (watches[id] !== watch) return;
                arm();
                success(toPosition(p));
            }, function (e) {
                if (watches[id] !== watch) return;
                fail(toError(e));
            }, SERVICE, 'addWatch', [id, o.enableHighAccuracy]);
            return id;
        }

        function clearWatch(id) {
            id = String(id);
            var watch = watches[id];
            if (!watch) return;
            clearTimeout(watch.timeoutId);
            delete watches[id];
            exec(null, null, SERVICE, 'clearWatch', [id]);
        }

        module.exports = {
            getCurrentPosition: getCurrentPosition,
            watchPosition: watchPosition,
            clearWatch: clearWatch,
            PositionError: PositionError
        };
    });
    hybrid.geolocation = hybrid.require('hybrid/geolocation');
})(window);
