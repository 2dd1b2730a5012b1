/*
 * The sample app's "Device" section: the device and network facts (the network type
 * follows live changes), the app's version, the current position and a picked picture
 * shown from its file URL. Load it after the page library; it adds its own section to
 * the page. When the facts and the position have been shown it sets
 * window.hybridDeviceSampleReport (the section's text) for report runs.
 *
 * The position comes from GeoClue, or from the fixes shipped with the sample:
 *     build/hybridshell --location app/sample/fixes.json
 */
(function () {
    'use strict';

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function row(list, id, label) {
        var item = element('li', {});
        item.appendChild(element('strong', {}, label + ': '));
        item.appendChild(element('span', { id: id }, '…'));
        list.appendChild(item);
        return item.lastChild;
    }

    function buildSection() {
        var section = element('section', { id: 'device-section' });
        section.appendChild(element('h2', {}, 'Device'));
        var list = element('ul', { id: 'device-facts' });
        section.appendChild(list);
        var fields = {
            device: row(list, 'device-model', 'Device'),
            system: row(list, 'device-system', 'System'),
            app: row(list, 'device-app', 'App'),
            network: row(list, 'device-network', 'Network'),
            position: row(list, 'device-position', 'Position')
        };
        var pick = element('button', { id: 'device-pick', type: 'button' }, 'Pick a picture');
        section.appendChild(pick);
        section.appendChild(element('p', { id: 'device-picture-status' }));
        var img = element('img', { id: 'device-picture', alt: 'Picked picture' });
        img.style.maxWidth = '320px';
        img.hidden = true;
        section.appendChild(img);
        document.body.appendChild(section);
        return { section: section, fields: fields, pick: pick, img: img };
    }

    document.addEventListener('shellready', function () {
        var ui = buildSection();
        var f = ui.fields;
        if (!hybrid.device || !hybrid.network || !hybrid.geolocation || !hybrid.camera || !hybrid.appVersion) {
            f.device.textContent = 'the page library has no device modules';
            window.hybridDeviceSampleReport = 'Device sample: no modules';
            return;
        }

        var device = hybrid.device.ready.then(function (d) {
            f.device.textContent = d.manufacturer + ' ' + d.model;
            f.system.textContent = d.platform + ' ' + d.version + ' (shell ' + d.shell + ')';
        }, function (e) { f.device.textContent = 'unavailable: ' + e; });

        var app = Promise.all([hybrid.appVersion.getAppName(), hybrid.appVersion.getVersionNumber()])
            .then(function (v) { f.app.textContent = v[0] + ' ' + v[1]; });

        hybrid.network.ready.then(function (type) { f.network.textContent = type; });
        hybrid.network.addEventListener('change', function (event) { f.network.textContent = event.current; });

        var position = new Promise(function (resolve) {
            hybrid.geolocation.getCurrentPosition(function (p) {
                f.position.textContent = p.coords.latitude.toFixed(5) + ', ' + p.coords.longitude.toFixed(5) +
                    ' (±' + Math.round(p.coords.accuracy) + ' m)';
                resolve();
            }, function (e) {
                f.position.textContent = 'unavailable (' + e.code + ': ' + e.message + ')';
                resolve();
            }, { timeout: 15000, maximumAge: 60000 });
        });

        ui.pick.addEventListener('click', function () {
            var status = document.getElementById('device-picture-status');
            status.textContent = 'picking…';
            hybrid.camera.getPicture(function (url) {
                status.textContent = url;
                ui.img.onload = function () {
                    status.textContent = 'picture ' + ui.img.naturalWidth + '×' + ui.img.naturalHeight;
                };
                ui.img.src = url;
                ui.img.hidden = false;
            }, function (message) {
                status.textContent = 'no picture: ' + message;
            }, {
                sourceType: hybrid.camera.PictureSourceType.PHOTOLIBRARY,
                destinationType: hybrid.camera.DestinationType.FILE_URI,
                targetWidth: 640,
                targetHeight: 640,
                correctOrientation: true,
                quality: 70
            });
        });

        Promise.all([device, app, position]).then(function () {
            window.hybridDeviceSampleReport = 'Device sample: ' + f.system.textContent.split(' ')[0] +
                ', position ' + f.position.textContent;
        });
    });
})();
