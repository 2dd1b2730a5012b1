// file:// URLs whose names hold "%" that starts no escape: each is offered or refused
// through the page's callbacks (or its Promise), never by a throw. The files named
// "100%.pdf" and "x%41.pdf" exist in Documents; a type no application handles makes a
// found file answer "Could not handle UTI", a missing one "File not found".
(function () {
    'use strict';

    var unhandled = 'application/x-hs-e2e-unhandled';

    function withCallbacks(url) {
        return new Promise(function (resolve) {
            try {
                hybrid.fileOpener.open(url, unhandled,
                    function () { resolve('offered'); },
                    function (error) { resolve('refused: ' + error.message); });
            } catch (e) {
                resolve('threw ' + e.name);
            }
        });
    }

    function withPromise(url) {
        try {
            return hybrid.fileOpener.open(url, unhandled).then(function () {
                return 'offered';
            }, function (error) {
                return 'refused: ' + error.message;
            });
        } catch (e) {
            return Promise.resolve('threw ' + e.name);
        }
    }

    hybrid.file.requestAllPaths().then(function (paths) {
        var docs = paths.documentsDirectory;
        var cases = [
            ['100%.pdf', withCallbacks(docs + '100%.pdf')],
            ['100%.pdf as a Promise', withPromise(docs + '100%.pdf')],
            ['x%2541.pdf', withCallbacks(docs + 'x%2541.pdf')],
            ['none%.pdf', withCallbacks(docs + 'none%.pdf')]
        ];
        return Promise.all(cases.map(function (c) { return c[1]; })).then(function (answers) {
            window.hybridReport = cases.map(function (c, i) {
                return c[0] + ': ' + answers[i];
            }).join('\n');
        });
    }).catch(function (e) {
        window.hybridReport = 'failed: ' + e;
    });
})();
