// The sample app: asks EchoPlugin to echo a few values once the shell is ready and
// lists the answers. When the whole tour has answered, the page sets its report
// (window.hybridReport), which `hybridshell --report` prints.
(function () {
    'use strict';

    var answers = document.getElementById('answers');
    var lines = [];

    function show(text, failed) {
        var item = document.createElement('li');
        item.textContent = text;
        if (failed) item.className = 'fail';
        answers.appendChild(item);
        lines.push(text);
    }

    function echo(value) {
        return hybrid.execPromise('EchoPlugin', 'echo', [value]).then(function (answer) {
            show('echo ' + JSON.stringify(value) + ' -> ' + JSON.stringify(answer));
        }, function (error) {
            show('echo ' + JSON.stringify(value) + ' failed: ' + JSON.stringify(error), true);
        });
    }

    // The shell hands over a URL the app was opened with (hybridshell --open-url).
    window.handleOpenURL = function (url) {
        var item = document.createElement('li');
        item.id = 'opened-with';
        item.textContent = 'opened with ' + url;
        answers.appendChild(item);
    };

    document.getElementById('echo-form').addEventListener('submit', function (event) {
        event.preventDefault();
        echo(document.getElementById('echo-text').value);
    });

    document.addEventListener('shellready', function () {
        var tour = ['Hello from the page', 42, { nested: [true, null, 'x'] }];
        tour.reduce(function (done, value) {
            return done.then(function () { return echo(value); });
        }, Promise.resolve()).then(function () {
            var echoReport = 'Hybrid sample: EchoPlugin answered ' + lines.length +
                ' calls\n' + lines.join('\n');
            // The SQL section (sql-section.js) reports its listing when it has one.
            (function waitForSql() {
                if (typeof window.hybridSqlSampleReport === 'string') {
                    window.hybridReport = echoReport + '\n' + window.hybridSqlSampleReport;
                } else {
                    setTimeout(waitForSql, 20);
                }
            })();
        });
    });
})();
