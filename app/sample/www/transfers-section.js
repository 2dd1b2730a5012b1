/*
 * The sample app's Transfers section: downloads one of the app's own files (style.css,
 * by its file: URL) into the persistent file system with a progress bar, and offers to
 * open the copy in another application. Load it after the page library; it adds its own
 * section to the page. When the download has ended it sets
 * window.hybridTransferSampleReport (one line) for report runs.
 */
(function () {
    'use strict';

    var TARGET = 'hsfile://localhost/persistent/transfers/style.css';

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function buildSection() {
        var section = element('section', { id: 'transfers-section' });
        section.appendChild(element('h2', {}, 'Transfers'));
        section.appendChild(element('p', {}, 'Copies www/style.css into the persistent file system with the native file transfer plugin.'));
        section.appendChild(element('progress', { id: 'transfers-progress', max: '1', value: '0' }));
        section.appendChild(element('p', { id: 'transfers-status' }, 'waiting for the shell'));
        var open = element('button', { id: 'transfers-open', type: 'button' }, 'Open the copy');
        open.hidden = true;
        section.appendChild(open);
        document.body.appendChild(section);
        return section;
    }

    document.addEventListener('shellready', function () {
        var section = buildSection();
        var progress = section.querySelector('#transfers-progress');
        var status = section.querySelector('#transfers-status');
        var open = section.querySelector('#transfers-open');

        function finish(line) {
            status.textContent = line;
            window.hybridTransferSampleReport = line;
        }

        if (!hybrid.transfer || !hybrid.fileOpener) {
            finish('Transfers: the page library has no transfer module');
            return;
        }
        var source = new URL('style.css', document.baseURI).href;
        var ft = new hybrid.transfer.FileTransfer();
        ft.onprogress = function (event) {
            if (event.lengthComputable) progress.value = event.loaded / event.total;
        };
        status.textContent = 'downloading ' + source;
        ft.download(source, TARGET).then(function (entry) {
            progress.value = 1;
            finish('Transfers: copied ' + entry.name + ' to ' + entry.fullPath);
            open.hidden = false;
            open.addEventListener('click', function () {
                hybrid.fileOpener.open(entry.nativeURL, 'text/css').then(function () {
                    status.textContent = 'offered ' + entry.name + ' to other applications';
                }, function (error) {
                    status.textContent = 'could not open: ' + error.message;
                });
            });
        }, function (error) {
            finish('Transfers: download failed with code ' + error.code);
        });
    });
})();
