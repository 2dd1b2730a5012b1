// Batches a page may send that are awkward to read: unpaired surrogates in a string,
// values nested far too deep. Each step reports one line; after each one a plain call
// must still be answered (the shell is alive and the bridge still runs).
(function () {
    'use strict';

    function echo(value, seconds) {
        return new Promise(function (resolve) {
            var timer = setTimeout(function () { resolve('no answer'); }, seconds * 1000);
            hybrid.exec(function (answer) { clearTimeout(timer); resolve(answer); },
                function (error) { clearTimeout(timer); resolve('error ' + JSON.stringify(error)); },
                'EchoPlugin', 'echo', [value]);
        });
    }

    function nested(depth, inner) {
        var value = inner;
        for (var i = 0; i < depth; i++) value = [value];
        return value;
    }

    function depthOf(value) {
        var depth = 0;
        for (; Array.isArray(value); value = value[0]) depth++;
        return depth;
    }

    function stillAnswering(line) {
        return echo('after', 5).then(function (answer) {
            return line + (answer === 'after' ? '; next call answered' : '; next call: ' + answer);
        });
    }

    // Three calls in one turn leave as one batch; the middle one holds a lone surrogate.
    function loneSurrogate() {
        return Promise.all([echo('a', 5), echo('x\ud83dy', 5), echo('c', 5)]).then(function (r) {
            var middle = r[1] === 'x\ufffdy' ? 'U+FFFD' : JSON.stringify(r[1]);
            return 'lone surrogate: ' + [r[0], middle, r[2]].join(' | ');
        });
    }

    function deepEcho() {
        return echo(nested(500, 'x'), 5).then(function (answer) {
            var text = answer === 'no answer' ? answer : 'depth ' + depthOf(answer);
            return stillAnswering('echo nested 500: ' + text);
        });
    }

    // An argument too deep for the engine's JSON.stringify is refused with its own error;
    // the call queued beside it in the same turn still goes, and so do later ones. The
    // engine takes about two seconds to give up on such a value, hence the long waits.
    function unwritableArgument() {
        return Promise.all([echo(nested(70000, 'x'), 20), echo('beside', 20)]).then(function (r) {
            var first = /^error "The call's arguments cannot be sent: /.test(r[0]) ? 'refused' : r[0];
            return stillAnswering('unwritable argument: ' + first + ' | ' + r[1]);
        });
    }

    // Any frame may post a batch itself, as text: here a call, and an entry that is not
    // a call, each nested 60000 levels deep.
    function deepBatch(label, entry) {
        window.webkit.messageHandlers.hsbridge.postMessage('[' + entry + ']');
        return stillAnswering(label + ': shell alive');
    }

    function deeply(text) {
        return new Array(60001).join('[') + text + new Array(60001).join(']');
    }

    document.addEventListener('shellready', function () {
        var steps = [
            loneSurrogate,
            deepEcho,
            function () {
                return deepBatch('echo nested 60000', '["deep1","EchoPlugin","echo",[' + deeply('0') + ']]');
            },
            function () { return deepBatch('entry nested 60000', deeply('0')); },
            unwritableArgument
        ];
        var lines = [];
        steps.reduce(function (done, step) {
            return done.then(step).then(function (line) { lines.push(line); });
        }, Promise.resolve()).then(function () {
            window.hybridReport = lines.join('\n');
        });
    });
})();
