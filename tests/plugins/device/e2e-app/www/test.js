// Uses every device module the way an app would, then sets window.hybridReport (one
// line per check): device and app facts, a network change, a watch that receives three
// fixes and is cleared, and pictures as a file URL (shown in an image), Base64 and PNG.
(function () {
    'use strict';

    function step(lines, label, promise) {
        return promise.then(function (text) { lines.push(label + ': ' + text); },
                            function (e) { lines.push(label + ' failed: ' + JSON.stringify(e)); });
    }

    function picture(options) {
        return new Promise(function (resolve, reject) { hybrid.camera.getPicture(resolve, reject, options); });
    }

    // Listening from the start: the change may come before "shellready".
    var networkChanged = new Promise(function (resolve) {
        hybrid.network.addEventListener('change', function (e) { resolve(e.previous + ' -> ' + e.current); });
    });

    function run() {
        var lines = [];
        return Promise.resolve().then(function () {
            return step(lines, 'device', hybrid.device.ready.then(function (d) {
                return d.platform + ', shell ' + d.shell + ', uuid ' + d.uuid.length + ' chars, model ' +
                    (d.model ? 'set' : 'missing') + ', manufacturer ' + (d.manufacturer ? 'set' : 'missing');
            }));
        }).then(function () {
            var v = hybrid.appVersion;
            return step(lines, 'app', Promise.all([v.getAppName(), v.getVersionNumber(), v.getVersionCode(),
                                                   v.getPackageName()]).then(function (a) { return a.join(' '); }));
        }).then(function () {
            hybrid.logger.warn('device e2e', { step: 'network' });
            return step(lines, 'network', networkChanged);
        }).then(function () {
            return step(lines, 'watch', new Promise(function (resolve, reject) {
                var seen = [];
                var id = hybrid.geolocation.watchPosition(function (p) {
                    seen.push(p.coords.latitude);
                    if (seen.length === 3) {
                        hybrid.geolocation.clearWatch(id);
                        hybrid.geolocation.clearWatch(id);
                        resolve(seen.join(', ') + ' then cleared');
                    }
                }, reject, { enableHighAccuracy: true });
            }));
        }).then(function () {
            return step(lines, 'cached position', new Promise(function (resolve, reject) {
                hybrid.geolocation.getCurrentPosition(function (p) { resolve(p.coords.latitude); }, reject,
                                                      { maximumAge: 60000 });
            }));
        }).then(function () {
            return step(lines, 'file picture', picture({
                quality: 40, targetWidth: 640, targetHeight: 640, correctOrientation: true,
                sourceType: hybrid.camera.PictureSourceType.PHOTOLIBRARY
            }).then(function (url) {
                window.hybridPictureURL = url;
                return new Promise(function (resolve, reject) {
                    var img = document.createElement('img');
                    img.onload = function () {
                        resolve(url.replace(/^.*\//, '') + ' shown at ' + img.naturalWidth + 'x' + img.naturalHeight);
                    };
                    img.onerror = function () { reject('the image did not load'); };
                    img.src = url;
                    document.body.appendChild(img);
                });
            }));
        }).then(function () {
            return step(lines, 'base64 picture', picture({
                destinationType: hybrid.camera.DestinationType.DATA_URL, targetWidth: 100, targetHeight: 100
            }).then(function (text) {
                return text.slice(0, 4) + '…, ' + (atob(text).length > 1000 ? 'over' : 'under') + ' 1000 bytes';
            }));
        }).then(function () {
            return step(lines, 'png picture', picture({
                destinationType: hybrid.camera.DestinationType.DATA_URL, encodingType: hybrid.camera.EncodingType.PNG,
                targetWidth: 64, targetHeight: 64
            }).then(function (text) { return text.slice(0, 11); }));
        }).then(function () {
            return lines.join('\n');
        });
    }

    document.addEventListener('shellready', function () {
        run().then(function (report) {
            document.getElementById('status').textContent = 'done';
            window.hybridReport = report;
        }, function (e) {
            window.hybridReport = 'failed: ' + e;
        });
    });
})();
