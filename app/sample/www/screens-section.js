/*
 * The sample app's screens section: a short notice on every action, an "Open in
 * browser" button that opens a page of the app in a browser window of its own (its
 * events are listed), the splash image again on request, and the keyboard's events.
 * Load it after hybrid.js; it adds its own section to the page.
 */
(function () {
    'use strict';

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function start() {
        var hybrid = window.hybrid;
        var section = element('section', { id: 'screens-section' });
        section.appendChild(element('h2', {}, 'Screens'));
        if (!hybrid || !hybrid.toast || !hybrid.inAppBrowser || !hybrid.splashscreen) {
            section.appendChild(element('p', {}, 'The page library in use has no screen modules.'));
            document.body.appendChild(section);
            return;
        }
        var buttons = element('p');
        var toastButton = element('button', { id: 'screens-toast', type: 'button' }, 'Show a notice');
        var browserButton = element('button', { id: 'screens-browser', type: 'button' }, 'Open in browser');
        var splashButton = element('button', { id: 'screens-splash', type: 'button' }, 'Show the splash');
        buttons.appendChild(toastButton);
        buttons.appendChild(browserButton);
        buttons.appendChild(splashButton);
        section.appendChild(buttons);
        var events = element('ul', { id: 'screens-events' });
        section.appendChild(events);
        document.body.appendChild(section);

        function note(text) {
            events.appendChild(element('li', {}, text));
            hybrid.toast.show(text, 'short', 'bottom');
        }

        toastButton.addEventListener('click', function () {
            hybrid.toast.show('Hello from the shell', 'long', 'center');
        });
        browserButton.addEventListener('click', function () {
            var browser = hybrid.inAppBrowser.open('browser-page.html', '_blank',
                                                   'location=yes,toolbar=yes,closebuttoncaption=Close');
            ['loadstart', 'loadstop', 'loaderror'].forEach(function (type) {
                browser.addEventListener(type, function (event) { note(type + ': ' + event.url); });
            });
            browser.addEventListener('exit', function () { note('browser closed'); });
        });
        splashButton.addEventListener('click', function () {
            hybrid.splashscreen.show();
            setTimeout(function () { hybrid.splashscreen.hide(); }, 1500);
        });
        window.addEventListener('native.keyboardshow', function (event) {
            note('keyboard shown, ' + event.keyboardHeight + ' points');
        });
        window.addEventListener('native.keyboardhide', function () { note('keyboard hidden'); });
    }

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', start);
    } else {
        start();
    }
})();
