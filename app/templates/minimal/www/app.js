// The app: once the shell is ready, shows its name, identifier and version as
// the native side knows them, and sets window.hybridReport (which
// `hybridshell --report` prints).
(function () {
    'use strict';

    var status = document.getElementById('status');

    document.addEventListener('shellready', function () {
        var app = hybrid.appVersion;
        Promise.all([app.getAppName(), app.getPackageName(), app.getVersionNumber()]).then(function (about) {
            var text = about[0] + ' ' + about[2] + ' (' + about[1] + ') is running';
            status.textContent = text;
            window.hybridReport = text;
        }, function (error) {
            status.textContent = 'The shell did not answer: ' + JSON.stringify(error);
            window.hybridReport = status.textContent;
        });
    });
})();
