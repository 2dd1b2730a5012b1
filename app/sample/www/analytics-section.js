/*
 * The sample app's analytics section: it starts Pulse through the AnalyticsPlugin on
 * load, logs a page view for the page and for every section shown, and counts the
 * section's button presses as events. Load it after hybrid.js (and the analytics module
 * when the page carries its own copy); it adds its own section to the page.
 */
(function () {
    'use strict';

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    // The page library's module, or the same calls made directly.
    function analytics() {
        if (hybrid.analytics) return hybrid.analytics;
        function send(action) {
            return function () {
                hybrid.exec(null, null, 'AnalyticsPlugin', action, Array.prototype.slice.call(arguments));
            };
        }
        return {
            init: send('init'), pageStart: send('pageStart'), pageEnd: send('pageEnd'),
            pageEvent: send('pageEvent'), eventWithAttributes: send('eventWithAttributes')
        };
    }

    document.addEventListener('shellready', function () {
        var pulse = analytics();
        var section = element('section', { id: 'analytics-section' });
        section.appendChild(element('h2', {}, 'Analytics'));
        section.appendChild(element('p', {}, 'Page views and events are recorded by Pulse through the AnalyticsPlugin.'));
        var button = element('button', { id: 'analytics-event', type: 'button' }, 'Log an event');
        var status = element('p', { id: 'analytics-status' }, 'No events yet');
        section.appendChild(button);
        section.appendChild(status);
        document.body.appendChild(section);

        pulse.init();
        pulse.pageStart('index');
        var shown = Array.prototype.map.call(document.querySelectorAll('section[id]'), function (s) { return s.id; });
        shown.forEach(function (id) { pulse.pageStart(id); });

        var presses = 0;
        button.addEventListener('click', function () {
            presses += 1;
            pulse.pageEvent('sample_button');
            pulse.eventWithAttributes('sample_button_detail', { section: 'analytics' }, presses);
            status.textContent = presses + (presses === 1 ? ' event' : ' events') + ' logged';
        });

        window.addEventListener('pagehide', function () {
            shown.forEach(function (id) { pulse.pageEnd(id); });
            pulse.pageEnd('index');
        });
    });
})();
