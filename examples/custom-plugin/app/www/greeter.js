// The page module of GreeterPlugin, written as the page library's own modules are:
// hybrid.greeter.greet(name) and hybrid.greeter.add(...numbers), each a Promise.
(function (global) {
    'use strict';
    var hybrid = global.hybrid;
    hybrid.define('example/greeter', function (require, exports, module) {
        var exec = require('hybrid/exec');
        function call(action, args) {
            return new Promise(function (resolve, reject) {
                exec(resolve, reject, 'Greeter', action, args);
            });
        }
        module.exports = {
            greet: function (name) { return call('greet', [name]); },
            add: function () { return call('add', Array.prototype.slice.call(arguments)); }
        };
    });
    hybrid.greeter = hybrid.require('example/greeter');
})(window);
