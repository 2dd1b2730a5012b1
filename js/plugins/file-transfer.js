/*
 * hybrid/file-transfer: uploads a file to an HTTP server as multipart/form-data and
 * downloads a URL into a file, through the shell's FileTransfer plugin. The module
 * "hybrid/file-transfer", shorthand hybrid.transfer.
 *
 *   var ft = new hybrid.transfer.FileTransfer();
 *   ft.onprogress = function (e) { if (e.lengthComputable) show(e.loaded / e.total); };
 *   ft.download('https://example.com/a.pdf', 'hsfile://localhost/persistent/a.pdf')
 *     .then(function (entry) { console.log(entry.nativeURL); });
 *   ft.upload(entry.nativeURL, 'https://example.com/up',
 *             null, null, new hybrid.transfer.FileUploadOptions('file', 'a.pdf', 'application/pdf'));
 *
 * Files are hsfile:// URLs, file:// URLs or local paths. Every operation takes success
 * and failure callbacks; without either it returns a Promise. Failures are
 * FileTransferError objects: code 1 file not found (or a local file failure), 2 invalid
 * URL, 3 connection or HTTP failure (http_status and body tell more), 4 aborted.
 * abort() ends the object's running transfer with code 4.
 */
(function (global) {
    'use strict';

    var hybrid = global.hybrid;
    if (!hybrid || typeof hybrid.define !== 'function') {
        throw new Error('hybrid/file-transfer needs the hybrid core above');
    }

    hybrid.define('hybrid/file-transfer', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'FileTransfer';
        var nextId = 0;

        function FileTransferError(code, source, target, status, body) {
            this.code = code || null;
            this.source = source || null;
            this.target = target || null;
            this.http_status = status === undefined ? null : status;
            this.body = body === undefined ? null : body;
        }
        FileTransferError.FILE_NOT_FOUND_ERR = 1;
        FileTransferError.INVALID_URL_ERR = 2;
        FileTransferError.CONNECTION_ERR = 3;
        FileTransferError.ABORT_ERR = 4;

        function toError(e) {
            if (e && typeof e === 'object' && 'code' in e) {
                return new FileTransferError(e.code, e.source, e.target, e.http_status, e.body);
            }
            return new FileTransferError(FileTransferError.CONNECTION_ERR, null, null, null, String(e));
        }

        function FileUploadOptions(fileKey, fileName, mimeType, params, headers, httpMethod) {
            this.fileKey = fileKey || null;
            this.fileName = fileName || null;
            this.mimeType = mimeType || null;
            this.params = params || null;
            this.headers = headers || null;
            this.httpMethod = httpMethod || null;
            this.chunkedMode = true;
        }

        function ProgressEvent(message) {
            this.type = 'progress';
            this.lengthComputable = !!message.lengthComputable;
            this.loaded = message.loaded || 0;
            this.total = message.total || 0;
        }

        function FileTransfer() {
            this._id = 'transfer' + (++nextId);
            this.onprogress = null;
        }

        // Runs a transfer action: progress results go to onprogress, the last result to
        // the callbacks or the Promise.
        FileTransfer.prototype._run = function (action, args, success, fail) {
            var self = this;
            var promise = new Promise(function (resolve, reject) {
                exec(function (message) {
                    if (message && typeof message === 'object' && 'lengthComputable' in message) {
                        if (typeof self.onprogress === 'function') self.onprogress(new ProgressEvent(message));
                        return;
                    }
                    resolve(message);
                }, function (error) {
                    reject(toError(error));
                }, SERVICE, action, args);
            });
            if (typeof success !== 'function' && typeof fail !== 'function') return promise;
            promise.then(function (value) {
                if (typeof success === 'function') success(value);
            }, function (reason) {
                if (typeof fail === 'function') fail(reason);
            });
            return undefined;
        };

        FileTransfer.prototype.upload = function (source, server, success, fail, options, trustAllHosts) {
            options = options || {};
            var args = [
                source, server,
                options.fileKey || null,       // the shell's default: "file"
                options.fileName || null,      // "no-filename"
                options.mimeType || null,      // no Content-Type line
                options.params || null,
                !!trustAllHosts,
                options.chunkedMode === undefined ? true : !!options.chunkedMode,
                options.headers || null,
                this._id,
                options.httpMethod || 'POST'
            ];
            return this._run('upload', args, success, fail);
        };

        FileTransfer.prototype.download = function (source, target, success, fail, trustAllHosts, options) {
            var headers = (options && options.headers) || null;
            return this._run('download', [source, target, !!trustAllHosts, this._id, headers], success, fail);
        };

        FileTransfer.prototype.abort = function () {
            exec(null, null, SERVICE, 'abort', [this._id]);
        };

        module.exports = {
            FileTransfer: FileTransfer,
            FileUploadOptions: FileUploadOptions,
            FileTransferError: FileTransferError
        };
    });

    hybrid.transfer = hybrid.require('hybrid/file-transfer');
})(window);
