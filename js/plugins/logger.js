/*
 * hybrid/logger: lines in the shell's log through the native "Logger" service:
 * "LEVEL: message", or the message alone for log(). Nothing is answered.
 */
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('hybrid/logger', function (require, exports, module) {
        var exec = require('hybrid/exec');

        function text(args) {
            return Array.prototype.map.call(args, function (value) {
                if (typeof value === 'string') return value;
                try {
                    return JSON.stringify(value);
                } catch (e) {
                    return String(value);
                }
            }).join(' ');
        }

        function logLevel(level, message) {
            exec(null, null, 'Logger', 'logLevel', [String(level), String(message)]);
        }

        function at(level) {
            return function () { logLevel(level, text(arguments)); };
        }

        module.exports = {
            logLevel: logLevel,
            log: at('LOG'),
            debug: at('DEBUG'),
            info: at('INFO'),
            warn: at('WARN'),
            error: at('ERROR')
        };
    });
    hybrid.logger = hybrid.require('hybrid/logger');
})(window);
