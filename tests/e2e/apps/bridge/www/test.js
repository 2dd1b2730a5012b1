// Calls EchoPlugin through every signal form and a batch of 100, collects the
// application events the shell fires, tries a frame and an image the whitelist refuses,
// then sets window.hybridReport (one line per check) for `hybridshell --report`.
(function () {
    'use strict';

    var exec = hybrid.require('hybrid/exec');
    var events = [];
    ['pause', 'resume', 'active', 'resign'].forEach(function (type) {
        document.addEventListener(type, function () { events.push(type); });
    });

    // Quotes, a non-ASCII letter and a line separator travel through every form.
    var awkward = { text: 'quote" apostrophe\' \u00fc \u2028 %01 #', n: -1.5, list: [null, true] };

    function withTimeout(seconds, onTimeout, body) {
        return new Promise(function (resolve) {
            var timer = setTimeout(function () { resolve(onTimeout()); }, seconds * 1000);
            body(function (value) { clearTimeout(timer); resolve(value); });
        });
    }

    function echoVia(mode) {
        exec.setJsToNativeBridgeMode(mode);
        return withTimeout(3, function () { return mode + ': no answer'; }, function (done) {
            hybrid.exec(function (answer) {
                done(mode + ': ' + (JSON.stringify(answer) === JSON.stringify(awkward)
                    ? 'ok' : 'wrong answer ' + JSON.stringify(answer)));
            }, function (error) {
                done(mode + ': failed ' + JSON.stringify(error));
            }, 'EchoPlugin', 'echo', [awkward]);
        });
    }

    function batchOf100(mode) {
        exec.setJsToNativeBridgeMode(mode);
        var got = [];
        var label = 'batch of 100 (' + mode + '): ';
        return withTimeout(5, function () { return label + got.length + ' answers'; }, function (done) {
            // Calls made in one turn leave as one batch.
            for (var i = 0; i < 100; i++) {
                hybrid.exec(function (answer) {
                    got.push(answer);
                    if (got.length < 100) return;
                    var inOrder = got.every(function (value, k) { return value === k; });
                    done(label + (inOrder ? 'all in order' : 'out of order ' + JSON.stringify(got)));
                }, null, 'EchoPlugin', 'echo', [i]);
            }
        });
    }

    function refusedImage() {
        return withTimeout(5, function () { return 'blocked image: no answer'; }, function (done) {
            var image = new Image();
            image.onload = function () { done('blocked image: LOADED'); };
            image.onerror = function () { done('blocked image: not loaded'); };
            image.src = 'http://blocked.example.invalid/pixel.png';
        });
    }

    // A bridge request without its counter is refused by the request filter (and logged).
    function bridgeRequestWithoutCounter() {
        return withTimeout(5, function () { return 'request without rc: no answer'; }, function (done) {
            var xhr = new XMLHttpRequest();
            xhr.open('HEAD', '/!hs_exec', true);
            xhr.onloadend = function () { done('request without rc: answered'); };
            xhr.send(null);
        });
    }

    function refusedFrame() {
        var frame = document.createElement('iframe');
        frame.style.display = 'none';
        frame.src = 'https://blocked.example.invalid/frame';
        document.body.appendChild(frame);
    }

    // The shell (run with --drive-window) plays the window manager when asked, after the
    // signal forms have been checked: the events it fires make the shell fetch queued
    // calls too, and must not stand in for a form that fails.
    function applicationEvents() {
        events = [];
        window.webkit.messageHandlers.hsdrivewindow.postMessage('drive');
        var wanted = 'resign pause resume active';
        function seen() {
            var from = events.indexOf('resign');
            return from < 0 ? '' : events.slice(from).join(' ');
        }
        return withTimeout(8, function () { return 'events: ' + events.join(' '); }, function (done) {
            (function check() {
                if (seen() === wanted) done('events: ' + wanted);
                else setTimeout(check, 50);
            })();
        });
    }

    document.addEventListener('shellready', function () {
        var steps = [
            function () { return echoVia('hsbridge'); },
            function () { return echoVia('fragment'); },
            function () { return echoVia('xhr'); },
            function () { return echoVia('message'); },
            function () { return batchOf100('hsbridge'); },
            function () { return batchOf100('message'); },
            function () { refusedFrame(); return refusedImage(); },
            bridgeRequestWithoutCounter,
            applicationEvents
        ];
        var lines = [];
        steps.reduce(function (done, step) {
            return done.then(step).then(function (line) { lines.push(line); });
        }, Promise.resolve()).then(function () {
            document.getElementById('status').textContent = 'done';
            window.hybridReport = lines.join('\n');
        });
    });
})();
