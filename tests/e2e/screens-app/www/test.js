// Steps the test drives by name; each adds lines to window.screensLog.
(function () {
    'use strict';
    var log = window.screensLog = [];
    window.screensReady = false;
    window.storageValue = localStorage.getItem('kept');

    window.addEventListener('native.keyboardshow', function (e) {
        log.push('keyboardshow ' + e.keyboardHeight + ' visible=' + hybrid.plugins.Keyboard.isVisible);
    });
    window.addEventListener('native.showkeyboard', function (e) {
        log.push('showkeyboard ' + e.keyboardHeight);
    });
    window.addEventListener('native.keyboardhide', function () {
        log.push('keyboardhide visible=' + hybrid.plugins.Keyboard.isVisible);
    });

    window.steps = {
        toast: function () {
            hybrid.toast.show('Hello toast', 'long', 'center', function () { log.push('toast ok'); },
                              function (m) { log.push('toast error ' + m); });
            hybrid.toast.show('x', 'long', 'middle', null, function (m) { log.push('toast error ' + m); });
        },
        browser: function () {
            var b = window.browser = hybrid.inAppBrowser.open('iab-page.html', '_blank',
                                                              'location=yes,closebuttoncaption=Close');
            var injected = false;
            b.addEventListener('loadstart', function (e) { log.push('loadstart ' + e.url.split('/').pop()); });
            b.addEventListener('loadstop', function (e) {
                log.push('loadstop ' + e.url.split('/').pop());
                if (injected) return;
                injected = true;
                b.executeScript({ code: 'document.title + " " + (6 * 7)' }, function (r) {
                    log.push('script ' + JSON.stringify(r));
                    b.insertCSS({ code: 'body { background: rgb(0, 128, 0) !important; }' }, function () {
                        b.executeScript({ code: 'getComputedStyle(document.body).backgroundColor' }, function (s) {
                            log.push('style ' + s[0]);
                            window.browserStyled = true;
                        });
                    });
                });
            });
            b.addEventListener('loaderror', function (e) { log.push('loaderror ' + e.url.split('/').pop()); });
            b.addEventListener('exit', function () { log.push('exit'); });
        },
        closeBrowser: function () { window.browser.close(); },
        missingPage: function () {
            var b = hybrid.inAppBrowser.open('no-such-page.html', '_blank', 'hidden=yes');
            b.addEventListener('loaderror', function (e) {
                log.push('loaderror ' + e.url.split('/').pop());
                b.close();
            });
            b.addEventListener('exit', function () { log.push('exit'); window.missingDone = true; });
        },
        refusedPage: function () {
            // A host that cannot be reached: the window reports a load error with the
            // platform's message.
            var b = hybrid.inAppBrowser.open('https://blocked.example.invalid/', '_blank', 'hidden=yes');
            b.addEventListener('loaderror', function (e) {
                log.push('loaderror ' + e.url + (e.message ? ' with a message' : ''));
                b.close();
            });
            b.addEventListener('exit', function () { log.push('exit'); window.refusedDone = true; });
        },
        storeValue: function () { localStorage.setItem('kept', 'kept across runs'); }
    };
    document.addEventListener('shellready', function () { window.screensReady = true; });
    setTimeout(function () { window.screensReady = true; }, 500);
})();
