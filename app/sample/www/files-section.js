/*
 * The sample app's Files section: a note saved to the persistent file system and read
 * back, a listing of that file system's root, and a grid of the photo library's pictures
 * shown straight from their URLs. Load it after hybrid.js; it adds its own section to the
 * page. Once the first round is shown it sets window.hybridFilesSampleReport (what it
 * showed, as text) for report runs.
 */
(function () {
    'use strict';

    var NOTE = 'sample-note.txt';

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function buildSection() {
        var section = element('section', { id: 'files-section' });
        section.appendChild(element('h2', {}, 'Files'));
        section.appendChild(element('p', {}, 'A note kept in the persistent file system by the native file plugin.'));
        var form = element('form', { id: 'files-form' });
        form.appendChild(element('input', { id: 'files-note', type: 'text', value: 'Remember the figs', 'aria-label': 'Note' }));
        form.appendChild(element('button', { type: 'submit' }, 'Save note'));
        section.appendChild(form);
        section.appendChild(element('p', { id: 'files-read-back' }));
        section.appendChild(element('h3', {}, 'Persistent folder'));
        section.appendChild(element('ul', { id: 'files-listing' }));
        section.appendChild(element('h3', {}, 'Photo library'));
        section.appendChild(element('div', { id: 'files-photos', style: 'display:flex;flex-wrap:wrap;gap:4px' }));
        document.body.appendChild(section);
    }

    function errorText(error) {
        return 'failed (code ' + (error && error.code) + ')';
    }

    function saveAndReadBack(files, root, text) {
        return root.getFile(NOTE, { create: true }).then(function (entry) {
            return entry.createWriter().then(function (writer) {
                return writer.write(text);
            }).then(function () {
                return entry.file();
            });
        }).then(function (file) {
            return files.FileReader.readAsText(file);
        });
    }

    function listRoot(root) {
        return root.createReader().readEntries().then(function (entries) {
            return entries.map(function (entry) { return entry.name + (entry.isDirectory ? '/' : ''); }).sort();
        });
    }

    function showPhotos(files) {
        var grid = document.getElementById('files-photos');
        return files.listAssets().then(function (assets) {
            assets.forEach(function (asset) {
                if (asset.type.indexOf('image/') !== 0) return;
                grid.appendChild(element('img', {
                    src: asset.url, alt: asset.name, title: asset.name,
                    style: 'width:96px;height:96px;object-fit:cover'
                }));
            });
            return assets.length;
        });
    }

    document.addEventListener('shellready', function () {
        buildSection();
        var files = window.hybrid && window.hybrid.file;
        var readBack = document.getElementById('files-read-back');
        if (!files) {
            readBack.textContent = 'The page library has no file module.';
            window.hybridFilesSampleReport = 'Files sample: no file module';
            return;
        }
        var root;
        var lines = [];
        files.requestFileSystem(files.PERSISTENT, 0).then(function (fs) {
            root = fs.root;
            return saveAndReadBack(files, root, document.getElementById('files-note').value);
        }).then(function (text) {
            readBack.textContent = 'Read back: ' + text;
            lines.push('note: ' + text);
            return listRoot(root);
        }).then(function (names) {
            var list = document.getElementById('files-listing');
            names.forEach(function (name) { list.appendChild(element('li', {}, name)); });
            lines.push('listing: ' + names.join(', '));
            return showPhotos(files);
        }).then(function (count) {
            lines.push('photos: ' + count);
        }).catch(function (error) {
            lines.push(errorText(error));
        }).then(function () {
            window.hybridFilesSampleReport = 'Files sample\n' + lines.join('\n');
        });

        document.getElementById('files-form').addEventListener('submit', function (event) {
            event.preventDefault();
            saveAndReadBack(files, root, document.getElementById('files-note').value).then(function (text) {
                readBack.textContent = 'Read back: ' + text;
            }, function (error) {
                readBack.textContent = errorText(error);
            });
        });
    });
})();
