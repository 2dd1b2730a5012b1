// Uploads a file with params and headers, downloads 20 MB with progress, aborts a slow
// download over an older file, then sets window.hybridReport (one line per check). The
// test writes e2e-config.js: window.e2e = { server, uploadFile, bigTarget, keepTarget }.
(function () {
    'use strict';

    var transfer = hybrid.transfer;
    var config = window.e2e;
    var BIG = 20 * 1024 * 1024;

    function describe(error) {
        return 'code ' + error.code + (error.http_status !== null ? ' status ' + error.http_status : '');
    }

    function upload(lines) {
        var ft = new transfer.FileTransfer();
        var options = new transfer.FileUploadOptions('doc', 'notes.txt', 'text/plain',
                                                     { title: 'Notes', count: 3 },
                                                     { 'X-Token': 'abc' });
        return ft.upload(config.uploadFile, config.server + '/upload', null, null, options).then(function (result) {
            lines.push('upload: ' + result.responseCode + ' ' + result.response + ', header ' + result.headers['X-Test']);
        });
    }

    function download(lines) {
        var ft = new transfer.FileTransfer();
        var events = 0, grew = true, last = -1, computable = true, lastEvent = null;
        ft.onprogress = function (e) {
            events++;
            if (e.loaded <= last) grew = false;
            if (!e.lengthComputable || e.total !== BIG) computable = false;
            last = e.loaded;
            lastEvent = e;
        };
        return ft.download(config.server + '/bytes/' + BIG, 'file://' + config.bigTarget).then(function (entry) {
            lines.push('download: ' + entry.name + ', progress ' + (events > 1 ? 'several' : events) +
                       ' events, growing ' + grew + ', computable ' + computable +
                       ', last ' + lastEvent.loaded + '/' + lastEvent.total);
        });
    }

    function abortSlow(lines) {
        var ft = new transfer.FileTransfer();
        var aborted = false;
        ft.onprogress = function () {
            if (aborted) return;
            aborted = true;
            ft.abort();
        };
        return ft.download(config.server + '/slow', config.keepTarget).then(function () {
            lines.push('slow download: finished?');
        }, function (error) {
            lines.push('slow download: ' + describe(error) + ', source ' +
                       (error.source === config.server + '/slow'));
        });
    }

    function failures(lines) {
        var ft = new transfer.FileTransfer();
        return ft.download(config.server + '/notfound', 'file://' + config.bigTarget + '.404').then(null, function (error) {
            lines.push('not found: ' + describe(error) + ' body ' + error.body);
            return ft.upload(config.uploadFile, 'not a url');
        }).then(null, function (error) {
            lines.push('bad url: ' + describe(error) + ', ' + (error instanceof transfer.FileTransferError));
        });
    }

    document.addEventListener('shellready', function () {
        var lines = [];
        upload(lines)
            .then(function () { return download(lines); })
            .then(function () { return abortSlow(lines); })
            .then(function () { return failures(lines); })
            .then(null, function (error) { lines.push('unexpected: ' + JSON.stringify(error)); })
            .then(function () {
                document.getElementById('status').textContent = 'done';
                window.hybridReport = lines.join('\n');
            });
    });
})();
