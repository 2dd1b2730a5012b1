// Writes, reads (text and ArrayBuffer, also in pieces), lists, copies, moves and removes
// files through the file module, loads pictures and a sound from hsfile:// and
// assets-library:// URLs, and sets window.hybridReport (one line per check).
(function () {
    'use strict';

    var files = hybrid.file;
    var BIG = 2 * files.CHUNK_SIZE + 12345;

    function write(entry, data) {
        return entry.createWriter().then(function (writer) { return writer.write(data); });
    }

    function read(entry, form) {
        return entry.file().then(function (file) { return files.FileReader[form](file); });
    }

    function code(promise) {
        return promise.then(function () { return 'no error?!'; }, function (error) { return 'code ' + error.code; });
    }

    function imageSize(url) {
        return new Promise(function (resolve) {
            var img = new Image();
            img.onload = function () { resolve(img.naturalWidth + 'x' + img.naturalHeight); };
            img.onerror = function () { resolve('error'); };
            img.src = url;
        });
    }

    function pngBlob(width, height) {
        var canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        canvas.getContext('2d').fillRect(0, 0, width, height);
        return new Promise(function (resolve) { canvas.toBlob(resolve, 'image/png'); });
    }

    function run() {
        var lines = [];
        var root, dir, hello, bytes, big, temporary;
        return files.requestFileSystem(files.PERSISTENT, 1024).then(function (fs) {
            root = fs.root;
            lines.push('file system: ' + fs.name + ' ' + root.fullPath);
            return root.getDirectory('e2e', { create: true });
        }).then(function (entry) {
            dir = entry;
            return dir.getFile('hello.txt', { create: true });
        }).then(function (entry) {
            hello = entry;
            return write(hello, 'h\u00e9llo w\u00f6rld');
        }).then(function () {
            return read(hello, 'readAsText');
        }).then(function (text) {
            lines.push('text: ' + text);
            return dir.getFile('bytes.bin', { create: true });
        }).then(function (entry) {
            bytes = entry;
            var data = new Uint8Array(256);
            for (var i = 0; i < 256; i++) data[i] = i;
            return write(bytes, data.buffer).then(function () {
                return bytes.createWriter();
            }).then(function (writer) { return writer.truncate(200); });
        }).then(function () {
            return read(bytes, 'readAsArrayBuffer');
        }).then(function (buffer) {
            var view = new Uint8Array(buffer), wrong = 0;
            for (var i = 0; i < view.length; i++) if (view[i] !== i) wrong++;
            lines.push('array buffer: ' + buffer.byteLength + ' bytes, ' + wrong + ' differ');
            return dir.getFile('big.bin', { create: true });
        }).then(function (entry) {
            big = entry;
            var data = new Uint8Array(BIG);
            for (var i = 0; i < BIG; i++) data[i] = (i * 7) & 255;
            var progress = 0;
            return big.createWriter().then(function (writer) {
                writer.onprogress = function () { progress++; };
                return writer.write(data);
            }).then(function () { return progress; });
        }).then(function (progress) {
            return big.file().then(function (file) {
                return new Promise(function (resolve, reject) {
                    var reader = new files.FileReader(), pieces = 0;
                    reader.onprogress = function () { pieces++; };
                    reader.onload = function () { resolve([reader.result, pieces, progress]); };
                    reader.onerror = function () { reject(reader.error); };
                    reader.readAsArrayBuffer(file);
                });
            });
        }).then(function (got) {
            var view = new Uint8Array(got[0]), wrong = 0;
            for (var i = 0; i < view.length; i++) if (view[i] !== ((i * 7) & 255)) wrong++;
            lines.push('in pieces: ' + view.length + ' bytes, ' + wrong + ' differ, ' +
                       got[2] + ' writes, ' + got[1] + ' read events');
            return big.file();
        }).then(function (file) {
            return files.FileReader.readAsArrayBuffer(file.slice(-10));
        }).then(function (tail) {
            lines.push('slice: ' + tail.byteLength + ' bytes');
            return hello.copyTo(dir, 'copy.txt');
        }).then(function (copy) {
            lines.push('copied: ' + copy.fullPath);
            return files.requestFileSystem(files.TEMPORARY, 0);
        }).then(function (fs) {
            temporary = fs.root;
            return bytes.moveTo(temporary, 'moved.bin');
        }).then(function (moved) {
            lines.push('moved: ' + moved.filesystem.name + ' ' + moved.fullPath);
            return dir.getFile('gone.txt', { create: true });
        }).then(function (gone) {
            return gone.remove();
        }).then(function () {
            return dir.createReader().readEntries();
        }).then(function (entries) {
            lines.push('listing: ' + entries.map(function (e) { return e.name; }).sort().join(', '));
            return code(dir.getFile('missing.txt'));
        }).then(function (missing) {
            lines.push('missing: ' + missing);
            return code(root.remove());
        }).then(function (rootRemoval) {
            lines.push('remove root: ' + rootRemoval);
            return code(hello.copyTo(dir, 'a:b'));
        }).then(function (colon) {
            lines.push('colon name: ' + colon);
            return pngBlob(30, 20);
        }).then(function (blob) {
            return dir.getFile('drawn.png', { create: true }).then(function (entry) {
                return write(entry, blob).then(function () { return imageSize(entry.toURL()); });
            });
        }).then(function (size) {
            lines.push('hsfile image: ' + size);
            return files.listAssets();
        }).then(function (assets) {
            return Promise.all(assets.map(function (asset) {
                return imageSize(asset.url).then(function (size) { return asset.name + ' ' + size; });
            }));
        }).then(function (sizes) {
            lines.push('photo library images: ' + sizes.sort().join(', '));
            return fetch(hello.toURL(), { headers: { Range: 'bytes=0-3' } });
        }).then(function (response) {
            return response.arrayBuffer().then(function (body) {
                lines.push('range: ' + response.status + ' ' + response.headers.get('Content-Range') +
                           ' ' + body.byteLength + ' bytes');
                return Promise.all(['nothere.txt', '%2e%2e/%2e%2e/%2e%2e/Info.json'].map(function (path) {
                    return fetch('hsfile://localhost/persistent/' + path).then(function (r) { return r.status; });
                }));
            });
        }).then(function (statuses) {
            lines.push('missing loads: ' + statuses.join(', '));
            // Bytes POSTed to a file's URL are written only with the shell's write token.
            var target = dir.toURL() + 'posted.bin';
            return fetch(target, { method: 'POST', body: new Uint8Array([1, 2, 3]) }).then(function (refused) {
                return hybrid.require('hybrid/exec').promise('File', 'writeToken', []).then(function (token) {
                    return fetch(target + '?hswrite=' + token + '&position=0',
                                 { method: 'POST', body: new TextEncoder().encode('posted') });
                }).then(function (written) { return written.text(); }).then(function (answer) {
                    lines.push('posted writes: ' + refused.status + ', ' + answer);
                });
            });
        }).then(function () {
            // A media element asks for byte ranges (the test watches them arrive); whether
            // it can play depends on the machine's media stack.
            var video = document.createElement('video');
            video.preload = 'auto';
            video.src = 'hsfile://localhost/persistent/tone.wav';
            document.body.appendChild(video);
            return lines;
        }, function (error) {
            lines.push('failed: ' + JSON.stringify(error));
            return lines;
        });
    }

    document.addEventListener('shellready', function () {
        run().then(function (lines) {
            document.getElementById('status').textContent = 'done';
            window.hybridReport = lines.join('\n');
        });
    });
})();
