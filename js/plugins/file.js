/*
 * hybrid/file: the app's files through the shell's file plugin, in the shape of the W3C
 * file-system drafts. The module "hybrid/file", shorthand hybrid.file.
 *
 *   hybrid.file.requestFileSystem(hybrid.file.LocalFileSystem.PERSISTENT, 0)
 *     .then(function (fs) { return fs.root.getFile('note.txt', { create: true }); })
 *     .then(function (entry) { return entry.createWriter(); })
 *     .then(function (writer) { return writer.write('hello'); });
 *
 * Every file is named by a URL "hsfile://localhost/<file system>/<path>" (entry.toURL()
 * gives it for the app's folders), which <img>, <video>, CSS and fetch() load directly.
 * Operations take optional success and error callbacks; without them they return a
 * Promise. Failures are FileError objects with the codes of FileError below. Large reads
 * and writes go in pieces of CHUNK_SIZE bytes. Bytes of hsfile:// files skip the bridge's
 * text encoding: reads fetch byte ranges from the shell's scheme handler, and writes are
 * POSTed to it (with a secret the shell gives this script); either falls back to the
 * bridge when that way does not answer.
 */
(function (global) {
    'use strict';

    var hybrid = global.hybrid;
    if (!hybrid || typeof hybrid.define !== 'function') {
        throw new Error('hybrid/file needs the hybrid core above');
    }

    hybrid.define('hybrid/file', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'File';
        var CHUNK_SIZE = 1024 * 1024;

        // ---- errors and calls ----

        function FileError(code) {
            this.code = code;
        }
        var CODES = {
            NOT_FOUND_ERR: 1, SECURITY_ERR: 2, ABORT_ERR: 3, NOT_READABLE_ERR: 4, ENCODING_ERR: 5,
            NO_MODIFICATION_ALLOWED_ERR: 6, INVALID_STATE_ERR: 7, SYNTAX_ERR: 8,
            INVALID_MODIFICATION_ERR: 9, QUOTA_EXCEEDED_ERR: 10, TYPE_MISMATCH_ERR: 11,
            PATH_EXISTS_ERR: 12
        };
        Object.keys(CODES).forEach(function (name) { FileError[name] = CODES[name]; });

        function toFileError(reason) {
            if (reason instanceof FileError) return reason;
            if (typeof reason === 'number') return new FileError(reason);
            if (reason && typeof reason === 'object' && typeof reason.code === 'number') {
                return new FileError(reason.code);
            }
            var error = new FileError(FileError.ABORT_ERR);
            if (reason !== undefined) error.message = String(reason);
            return error;
        }

        function call(action, args) {
            return exec.promise(SERVICE, action, args).catch(function (reason) {
                throw toFileError(reason);
            });
        }

        function settle(promise, success, error) {
            if (typeof success !== 'function' && typeof error !== 'function') return promise;
            promise.then(function (value) {
                if (typeof success === 'function') success(value);
            }, function (reason) {
                if (typeof error === 'function') error(reason);
            });
            return undefined;
        }

        // ---- entries ----

        var fileSystems = {};

        function FileSystem(name, root) {
            this.name = name;
            this.root = null;
            if (root) this.root = entryFrom(root, this);
        }

        function fileSystemNamed(name) {
            if (!fileSystems[name]) fileSystems[name] = new FileSystem(name, null);
            return fileSystems[name];
        }

        function entryFrom(info, fileSystem) {
            var fs = fileSystem || fileSystemNamed(info.filesystemName);
            var entry = info.isDirectory ? new DirectoryEntry(info.name, info.fullPath, fs, info.nativeURL)
                                         : new FileEntry(info.name, info.fullPath, fs, info.nativeURL);
            if (fs.root === null && info.isDirectory && info.fullPath === '/') fs.root = entry;
            return entry;
        }

        function Entry(isFile, isDirectory, name, fullPath, fileSystem, nativeURL) {
            this.isFile = isFile;
            this.isDirectory = isDirectory;
            this.name = name || '';
            this.fullPath = fullPath || '';
            this.filesystem = fileSystem || null;
            this.nativeURL = nativeURL || null;
        }

        Entry.prototype.toInternalURL = function () {
            // A photo-library path keeps its query ("?id=...&ext=...").
            if (this.filesystem.name === 'assets-library') return 'hsfile://localhost/assets-library' + this.fullPath;
            var path = this.fullPath.split('/').map(encodeURIComponent).join('/');
            return 'hsfile://localhost/' + encodeURIComponent(this.filesystem.name) + path;
        };
        Entry.prototype.toURL = function () {
            return this.toInternalURL();
        };
        Entry.prototype.getMetadata = function (success, error) {
            var promise = call('getFileMetadata', [this.toInternalURL()]).then(function (meta) {
                return {
                    modificationTime: new Date(meta.lastModifiedDate),
                    size: meta.size
                };
            });
            return settle(promise, success, error);
        };
        Entry.prototype.setMetadata = function (success, error, metadata) {
            return settle(call('setMetadata', [this.toInternalURL(), metadata || {}]), success, error);
        };
        function transfer(action, entry, parent, newName, success, error) {
            if (typeof newName === 'function') {
                error = success;
                success = newName;
                newName = undefined;
            }
            var args = [entry.toInternalURL(), parent && parent.toInternalURL ? parent.toInternalURL() : parent];
            if (typeof newName === 'string' && newName) args.push(newName);
            return settle(call(action, args).then(function (info) { return entryFrom(info); }), success, error);
        }
        Entry.prototype.moveTo = function (parent, newName, success, error) {
            return transfer('moveTo', this, parent, newName, success, error);
        };
        Entry.prototype.copyTo = function (parent, newName, success, error) {
            return transfer('copyTo', this, parent, newName, success, error);
        };
        Entry.prototype.remove = function (success, error) {
            return settle(call('remove', [this.toInternalURL()]).then(function () {}), success, error);
        };
        Entry.prototype.getParent = function (success, error) {
            return settle(call('getParent', [this.toInternalURL()]).then(function (info) {
                return entryFrom(info);
            }), success, error);
        };

        function FileEntry(name, fullPath, fileSystem, nativeURL) {
            Entry.call(this, true, false, name, fullPath, fileSystem, nativeURL);
        }
        FileEntry.prototype = Object.create(Entry.prototype);
        FileEntry.prototype.constructor = FileEntry;
        FileEntry.prototype.file = function (success, error) {
            var url = this.toInternalURL();
            var promise = call('getFileMetadata', [url]).then(function (meta) {
                return new File(meta.name, url, meta.type, new Date(meta.lastModifiedDate), meta.size);
            });
            return settle(promise, success, error);
        };
        FileEntry.prototype.createWriter = function (success, error) {
            var entry = this;
            var promise = this.file().then(function (file) { return new FileWriter(file, entry); });
            return settle(promise, success, error);
        };

        function DirectoryEntry(name, fullPath, fileSystem, nativeURL) {
            var path = fullPath || '/';
            if (path.charAt(path.length - 1) !== '/') path += '/';
            Entry.call(this, false, true, name, path, fileSystem, nativeURL);
        }
        DirectoryEntry.prototype = Object.create(Entry.prototype);
        DirectoryEntry.prototype.constructor = DirectoryEntry;
        DirectoryEntry.prototype.createReader = function () {
            return new DirectoryReader(this.toInternalURL());
        };
        function getEntry(action, directory, path, options, success, error) {
            if (typeof options === 'function') {
                error = success;
                success = options;
                options = undefined;
            }
            var promise = call(action, [directory.toInternalURL(), path, options || {}]).then(function (info) {
                return entryFrom(info);
            });
            return settle(promise, success, error);
        }
        DirectoryEntry.prototype.getDirectory = function (path, options, success, error) {
            return getEntry('getDirectory', this, path, options, success, error);
        };
        DirectoryEntry.prototype.getFile = function (path, options, success, error) {
            return getEntry('getFile', this, path, options, success, error);
        };
        DirectoryEntry.prototype.removeRecursively = function (success, error) {
            return settle(call('removeRecursively', [this.toInternalURL()]).then(function () {}), success, error);
        };

        function DirectoryReader(url) {
            this.localURL = url;
            this.hasReadEntries = false;
        }
        // The first call lists the directory; later calls answer [] (the end of the list).
        DirectoryReader.prototype.readEntries = function (success, error) {
            if (this.hasReadEntries) return settle(Promise.resolve([]), success, error);
            this.hasReadEntries = true;
            var promise = call('readEntries', [this.localURL]).then(function (list) {
                return list.map(function (info) { return entryFrom(info); });
            });
            return settle(promise, success, error);
        };

        // ---- files ----

        function File(name, localURL, type, lastModifiedDate, size) {
            this.name = name || '';
            this.localURL = localURL || null;
            this.type = type || null;
            this.lastModifiedDate = lastModifiedDate || null;
            this.lastModified = lastModifiedDate ? lastModifiedDate.getTime() : null;
            this.size = size || 0;
            this.start = 0;
            this.end = this.size;
        }
        // A piece of the file; negative bounds count from its end, as Blob.slice does.
        File.prototype.slice = function (start, end) {
            var size = this.end - this.start;
            var from = start === undefined ? 0 : start < 0 ? Math.max(size + start, 0) : Math.min(size, start);
            var to = end === undefined ? size : end < 0 ? Math.max(size + end, 0) : Math.min(size, end);
            var piece = new File(this.name, this.localURL, this.type, this.lastModifiedDate, this.size);
            piece.start = this.start + from;
            piece.end = this.start + Math.max(from, to);
            return piece;
        };

        function fire(target, type, detail) {
            var handler = target['on' + type];
            if (typeof handler !== 'function') return;
            var event = { type: type, target: target, loaded: detail ? detail.loaded : 0, total: detail ? detail.total : 0 };
            try {
                handler.call(target, event);
            } catch (e) {
                setTimeout(function () { throw e; }, 0);
            }
        }

        function concatenate(parts, total) {
            var bytes = new Uint8Array(total);
            var at = 0;
            parts.forEach(function (part) {
                bytes.set(new Uint8Array(part), at);
                at += part.byteLength;
            });
            return bytes.buffer;
        }

        function base64(bytes) {
            var text = [];
            for (var i = 0; i < bytes.length; i += 0x8000) {
                text.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
            }
            return btoa(text.join(''));
        }

        // One piece of a file as an ArrayBuffer. An hsfile:// URL is fetched with a Range
        // header (the shell's scheme handler serves it straight from the file, with the
        // same root checks as the actions); anything that does not answer exactly, and
        // every other URL, goes through the readAsArrayBuffer action, whose errors carry
        // the FileError codes.
        function readRange(url, from, to) {
            var viaBridge = function () { return call('readAsArrayBuffer', [url, from, to]); };
            if (typeof fetch !== 'function' || String(url).indexOf('hsfile://') !== 0 || to <= from) {
                return viaBridge();
            }
            return fetch(url, { headers: { Range: 'bytes=' + from + '-' + (to - 1) } }).then(function (response) {
                if (response.status !== 206 && response.status !== 200) throw new Error('no range');
                return response.arrayBuffer();
            }).then(function (buffer) {
                if (buffer.byteLength !== to - from) throw new Error('short range');
                return buffer;
            }).catch(viaBridge);
        }

        // Pieces asked for at once while a large read runs.
        var READ_AHEAD = 4;

        // Reads the file's range in pieces, a few at a time: resolves with the list of
        // ArrayBuffers in order; `each` hears the running count. Stops with ABORT_ERR once
        // `aborted()` says so, and at the first empty piece (the file was shorter).
        function readPieces(file, each, aborted) {
            var ranges = [];
            for (var at = file.start; at < file.end; at += CHUNK_SIZE) ranges.push([at, Math.min(at + CHUNK_SIZE, file.end)]);
            if (!ranges.length) ranges.push([file.start, file.end]);
            var pieces = [], loaded = 0, next = 0, inFlight = [];
            function launch() {
                while (inFlight.length < READ_AHEAD && next < ranges.length) {
                    var range = ranges[next++];
                    var piece = readRange(file.localURL, range[0], range[1]);
                    piece.catch(function () {});  // heard where it is taken
                    inFlight.push(piece);
                }
            }
            function step() {
                if (aborted()) return Promise.reject(new FileError(FileError.ABORT_ERR));
                if (!inFlight.length) return Promise.resolve(pieces);
                return inFlight.shift().then(function (buffer) {
                    pieces.push(buffer);
                    loaded += buffer.byteLength;
                    each(loaded);
                    if (buffer.byteLength === 0) {
                        next = ranges.length;
                        inFlight = [];
                    }
                    launch();
                    return step();
                });
            }
            launch();
            return step();
        }

        function FileReader() {
            this.readyState = FileReader.EMPTY;
            this.result = null;
            this.error = null;
            this._generation = 0;
        }
        FileReader.EMPTY = 0;
        FileReader.LOADING = 1;
        FileReader.DONE = 2;

        FileReader.prototype.abort = function () {
            if (this.readyState !== FileReader.LOADING) return;
            this._generation++;
            this.readyState = FileReader.DONE;
            this.result = null;
            this.error = new FileError(FileError.ABORT_ERR);
            fire(this, 'error');
            fire(this, 'abort');
            fire(this, 'loadend');
        };

        FileReader.prototype._read = function (file, form, encoding) {
            if (this.readyState === FileReader.LOADING) throw new FileError(FileError.INVALID_STATE_ERR);
            var reader = this;
            var generation = ++this._generation;
            var total = file.end - file.start;
            this.readyState = FileReader.LOADING;
            this.result = null;
            this.error = null;
            fire(this, 'loadstart', { loaded: 0, total: total });
            function current() { return reader._generation === generation; }

            var work;
            var utf8 = String(encoding || 'UTF-8').toLowerCase() === 'utf-8';
            if (form === 'arrayBuffer' && total <= CHUNK_SIZE) {
                work = readRange(file.localURL, file.start, file.end);
            } else if (total <= CHUNK_SIZE || (form === 'text' && !utf8)) {
                // One call does it: the shell reads, decodes and answers.
                var action = { text: 'readAsText', dataURL: 'readAsDataURL', arrayBuffer: 'readAsArrayBuffer',
                               binaryString: 'readAsBinaryString' }[form];
                var args = form === 'text' ? [file.localURL, encoding || 'UTF-8', file.start, file.end]
                                           : [file.localURL, file.start, file.end];
                work = call(action, args);
            } else {
                work = readPieces(file, function (loaded) {
                    if (current()) fire(reader, 'progress', { loaded: loaded, total: total });
                }, function () { return !current(); }).then(function (pieces) {
                    var buffer = concatenate(pieces, pieces.reduce(function (n, p) { return n + p.byteLength; }, 0));
                    if (form === 'arrayBuffer') return buffer;
                    if (form === 'text') {
                        try {
                            return new TextDecoder('utf-8', { fatal: true }).decode(buffer);
                        } catch (e) {
                            throw new FileError(FileError.ENCODING_ERR);
                        }
                    }
                    var bytes = new Uint8Array(buffer);
                    if (form === 'dataURL') return 'data:' + (file.type || '*/*') + ';base64,' + base64(bytes);
                    var text = [];
                    for (var i = 0; i < bytes.length; i += 0x8000) {
                        text.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
                    }
                    return text.join('');
                });
            }
            work.then(function (result) {
                if (!current()) return;
                reader.readyState = FileReader.DONE;
                reader.result = result;
                fire(reader, 'progress', { loaded: total, total: total });
                fire(reader, 'load', { loaded: total, total: total });
                fire(reader, 'loadend', { loaded: total, total: total });
            }, function (reason) {
                if (!current()) return;
                reader.readyState = FileReader.DONE;
                reader.error = toFileError(reason);
                fire(reader, 'error');
                fire(reader, 'loadend');
            });
        };
        FileReader.prototype.readAsText = function (file, encoding) { this._read(file, 'text', encoding); };
        FileReader.prototype.readAsDataURL = function (file) { this._read(file, 'dataURL'); };
        FileReader.prototype.readAsArrayBuffer = function (file) { this._read(file, 'arrayBuffer'); };
        FileReader.prototype.readAsBinaryString = function (file) { this._read(file, 'binaryString'); };

        // The Promise forms: resolve with the result, reject with the FileError.
        ['readAsText', 'readAsDataURL', 'readAsArrayBuffer', 'readAsBinaryString'].forEach(function (name) {
            FileReader[name] = function (file, encoding) {
                return new Promise(function (resolve, reject) {
                    var reader = new FileReader();
                    reader.onload = function () { resolve(reader.result); };
                    reader.onerror = function () { reject(reader.error); };
                    reader[name](file, encoding);
                });
            };
        });

        // ---- writing ----

        // The bytes of what a writer takes: text (as UTF-8), ArrayBuffers, typed arrays and Blobs.
        function bytesOf(data) {
            if (typeof data === 'string') return Promise.resolve(new TextEncoder().encode(data));
            if (data instanceof ArrayBuffer) return Promise.resolve(new Uint8Array(data));
            if (ArrayBuffer.isView(data)) return Promise.resolve(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
            if (typeof Blob !== 'undefined' && data instanceof Blob) {
                return data.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
            }
            return Promise.reject(new FileError(FileError.TYPE_MISMATCH_ERR));
        }

        // The shell's secret for writes posted to hsfile:// URLs: asked for once; null when
        // the shell has none (then writes cross the bridge).
        var writeTokenPromise = null;
        function writeToken() {
            if (!writeTokenPromise) {
                writeTokenPromise = exec.promise(SERVICE, 'writeToken', []).then(function (token) {
                    return typeof token === 'string' && token ? token : null;
                }, function () { return null; });
            }
            return writeTokenPromise;
        }

        // Writes one piece at the position (what followed is cut off) and resolves with the
        // count written. Into an hsfile:// file the bytes are POSTed to its URL, which the
        // shell's scheme handler writes through the same file system and root checks as
        // the write action; if that way does not answer, the piece crosses the bridge.
        function writePiece(url, piece, position) {
            var viaBridge = function () { return call('write', [url, piece, position]); };
            if (typeof fetch !== 'function' || String(url).indexOf('hsfile://') !== 0) return viaBridge();
            return writeToken().then(function (token) {
                if (!token) return viaBridge();
                var target = url + (url.indexOf('?') < 0 ? '?' : '&') + 'hswrite=' + token + '&position=' + position;
                var answered = fetch(target, { method: 'POST', body: piece }).then(function (response) {
                    return response.status === 200 ? response.json() : null;
                }).catch(function () { return null; });
                return answered.then(function (answer) {
                    if (!answer || typeof answer !== 'object') return viaBridge();
                    if (typeof answer.written === 'number') return answer.written;
                    throw new FileError(typeof answer.code === 'number' ? answer.code : FileError.ABORT_ERR);
                });
            });
        }

        function FileWriter(file, entry) {
            this.fileName = file.name;
            this.localURL = file.localURL;
            this.length = file.size || 0;
            this.position = 0;
            this.readyState = FileWriter.INIT;
            this.error = null;
            this._aborted = false;
            this._entry = entry || null;
        }
        FileWriter.INIT = 0;
        FileWriter.WRITING = 1;
        FileWriter.DONE = 2;

        FileWriter.prototype.abort = function () {
            if (this.readyState !== FileWriter.WRITING) throw new FileError(FileError.INVALID_STATE_ERR);
            this._aborted = true;
        };

        FileWriter.prototype.seek = function (offset) {
            if (this.readyState === FileWriter.WRITING) throw new FileError(FileError.INVALID_STATE_ERR);
            if (typeof offset !== 'number' || isNaN(offset)) return;
            this.position = offset < 0 ? Math.max(offset + this.length, 0) : Math.min(offset, this.length);
        };

        FileWriter.prototype._run = function (work) {
            if (this.readyState === FileWriter.WRITING) throw new FileError(FileError.INVALID_STATE_ERR);
            var writer = this;
            this.readyState = FileWriter.WRITING;
            this._aborted = false;
            this.error = null;
            fire(this, 'writestart');
            return work().then(function () {
                writer.readyState = FileWriter.DONE;
                fire(writer, 'write');
                fire(writer, 'writeend');
            }, function (reason) {
                writer.readyState = FileWriter.DONE;
                writer.error = toFileError(reason);
                if (writer.error.code === FileError.ABORT_ERR) fire(writer, 'abort');
                else fire(writer, 'error');
                fire(writer, 'writeend');
                throw writer.error;
            });
        };

        // Writes at the position (what followed it is cut off, as the shell writes), in
        // pieces; resolves once everything is written.
        FileWriter.prototype.write = function (data) {
            var writer = this;
            return this._run(function () {
                return bytesOf(data).then(function (bytes) {
                    var done = 0;
                    function next() {
                        if (writer._aborted) return Promise.reject(new FileError(FileError.ABORT_ERR));
                        var piece = bytes.subarray(done, Math.min(done + CHUNK_SIZE, bytes.length));
                        return writePiece(writer.localURL, piece, writer.position).then(function (written) {
                            done += written;
                            writer.position += written;
                            writer.length = writer.position;
                            fire(writer, 'progress', { loaded: done, total: bytes.length });
                            if (done < bytes.length && written > 0) return next();
                        });
                    }
                    return next();
                });
            });
        };

        FileWriter.prototype.truncate = function (size) {
            var writer = this;
            return this._run(function () {
                return call('truncate', [writer.localURL, size]).then(function (length) {
                    writer.length = length;
                    writer.position = Math.min(writer.position, length);
                });
            });
        };

        // ---- entry points ----

        var LocalFileSystem = { TEMPORARY: 0, PERSISTENT: 1 };

        function requestFileSystem(type, size, success, error) {
            var promise = call('requestFileSystem', [type, size || 0]).then(function (answer) {
                var fs = fileSystemNamed(answer.name);
                fs.root = entryFrom(answer.root, fs);
                return fs;
            });
            return settle(promise, success, error);
        }

        // An hsfile://, file:// or assets-library:// URL to its entry.
        function resolveLocalFileSystemURL(url, success, error) {
            var promise = call('resolveLocalFileSystemURI', [url]).then(function (info) {
                return entryFrom(info);
            });
            return settle(promise, success, error);
        }

        module.exports = {
            CHUNK_SIZE: CHUNK_SIZE,
            LocalFileSystem: LocalFileSystem,
            TEMPORARY: LocalFileSystem.TEMPORARY,
            PERSISTENT: LocalFileSystem.PERSISTENT,
            FileError: FileError,
            FileSystem: FileSystem,
            Entry: Entry,
            FileEntry: FileEntry,
            DirectoryEntry: DirectoryEntry,
            DirectoryReader: DirectoryReader,
            File: File,
            FileReader: FileReader,
            FileWriter: FileWriter,
            requestFileSystem: requestFileSystem,
            resolveLocalFileSystemURL: resolveLocalFileSystemURL,
            // The app's folders as file: URLs (applicationDirectory, dataDirectory, ...).
            requestAllPaths: function (success, error) {
                return settle(call('requestAllPaths', []), success, error);
            },
            getFreeDiskSpace: function (success, error) {
                return settle(call('getFreeDiskSpace', []).then(Number), success, error);
            },
            // The photo library, newest first: [{ url, fullPath, name, type, size, lastModifiedDate }].
            listAssets: function (success, error) {
                return settle(call('listAssets', []), success, error);
            }
        };
    });

    hybrid.file = hybrid.require('hybrid/file');
})(window);
