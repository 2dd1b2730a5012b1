/*
 * hybrid/sqlite: the page's SQL databases, stored by the shell's SQLDatabasePlugin as
 * SQLite files in the app's folders. The module "hybrid/sqlite", shorthand hybrid.sqlite.
 *
 *   var db = hybrid.sqlite.open({ name: 'notes.db' });           // location 'docs'
 *   db.executeSql('CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, text TEXT)')
 *     .then(function () { return db.sqlBatch([['INSERT INTO notes (text) VALUES (?)', ['hi']]]); })
 *     .then(function () { return db.executeSql('SELECT * FROM notes'); })
 *     .then(function (result) { console.log(result.rows); });
 *
 * Every operation takes optional success and error callbacks; without them it returns a
 * Promise. Results are the plugin's: { rows: [ {column: value} ], rowsAffected, insertId }
 * where integers and reals arrive as numbers, text as strings, blobs as base64 text and
 * NULL as null (insertId is the connection's last inserted row id once it has changed
 * any row). Errors are objects { code, message }: code 5 SQL error, 6 constraint
 * violation, 4 disk full, 0 anything else (request errors, such as a database that is
 * not open, have code 0 and the shell's text as message). A failed sqlBatch also names
 * the failing statement's index as `statement` ('begin' or 'commit' when the transaction
 * itself could not start or be committed).
 *
 * The statements of one database run in the order the page sent them: each operation
 * starts when the previous one on the same database name has answered. They run off
 * the shell's main thread.
 */
(function (global) {
    'use strict';

    var hybrid = global.hybrid;
    if (!hybrid || typeof hybrid.define !== 'function') {
        throw new Error('hybrid/sqlite needs the hybrid core above');
    }

    hybrid.define('hybrid/sqlite', function (require, exports, module) {
        var exec = require('hybrid/exec');
        var SERVICE = 'SQLDatabasePlugin';
        var LOCATIONS = ['docs', 'libs', 'nosync'];

        // The tail of the operations on each database name: a Promise that settles when
        // the last one queued has answered.
        var tails = {};

        function toError(error) {
            if (error && typeof error === 'object' && 'message' in error) {
                var normalized = { code: typeof error.code === 'number' ? error.code : 0, message: String(error.message) };
                if ('statement' in error) normalized.statement = error.statement;
                return normalized;
            }
            return { code: 0, message: String(error) };
        }

        function call(action, argument) {
            return exec.promise(SERVICE, action, [argument]);
        }

        // Runs `work` after every earlier operation on the name, whatever their outcome.
        function serialized(name, work) {
            var previous = tails[name] || Promise.resolve();
            var run = previous.then(work, work);
            var tail = run.then(function () {}, function () {});
            tails[name] = tail;
            tail.then(function () { if (tails[name] === tail) delete tails[name]; });
            return run;
        }

        // Calls the callbacks when given, otherwise hands back the Promise.
        function settle(promise, success, error) {
            if (typeof success !== 'function' && typeof error !== 'function') return promise;
            promise.then(function (value) {
                if (typeof success === 'function') success(value);
            }, function (reason) {
                if (typeof error === 'function') error(reason);
            });
            return undefined;
        }

        function locationOf(options) {
            var location = options.location || options.dblocation || 'docs';
            if (LOCATIONS.indexOf(location) < 0) {
                throw new Error('unknown database location: ' + location + ' (use docs, libs or nosync)');
            }
            return location;
        }

        // A statement as the plugin takes it: "sql" or [sql, params] or {sql, params}.
        function statementOf(entry, index) {
            var sql = entry;
            var params = [];
            if (Array.isArray(entry)) {
                sql = entry[0];
                params = entry[1] || [];
            } else if (entry && typeof entry === 'object') {
                sql = entry.sql;
                params = entry.params || [];
            }
            if (typeof sql !== 'string') throw new TypeError('statement ' + index + ' has no SQL text');
            if (!Array.isArray(params)) throw new TypeError('statement ' + index + ': params must be an array');
            return { qid: index, sql: sql, params: params };
        }

        function Database(name, location, opened) {
            this.name = name;
            this.location = location;
            this.opened = opened;
        }

        // The raw batch: resolves with one entry per statement, in order,
        // { qid, type: 'success' | 'error', result, error }; a failing statement does
        // not stop the ones after it.
        Database.prototype.batch = function (statements, success, error) {
            var self = this;
            var executes = statements.map(statementOf);
            var promise = serialized(self.name, function () {
                return call('backgroundExecuteSqlBatch', { dbargs: { dbname: self.name }, executes: executes });
            });
            return settle(promise.catch(function (e) { throw toError(e); }), success, error);
        };

        // One statement: resolves with its result, rejects with its error.
        Database.prototype.executeSql = function (sql, params, success, error) {
            if (typeof params === 'function') {
                error = success;
                success = params;
                params = [];
            }
            var self = this;
            var ex = statementOf([sql, params || []], 0);
            var promise = serialized(self.name, function () {
                return call('backgroundExecuteSql', { dbargs: { dbname: self.name }, ex: { sql: ex.sql, params: ex.params } });
            });
            return settle(promise.catch(function (e) { throw toError(e); }), success, error);
        };

        // The statements as one transaction: BEGIN, the statements and COMMIT, all or
        // nothing; a rejection names the first failure. Nothing else sent for this
        // database runs in between.
        Database.prototype.sqlBatch = function (statements, success, error) {
            var self = this;
            var executes = [{ qid: 'begin', sql: 'BEGIN', params: [] }]
                .concat(statements.map(statementOf))
                .concat([{ qid: 'commit', sql: 'COMMIT', params: [] }]);
            // One atomic batch: the plugin stops at the first failure and rolls back the
            // transaction whenever it is still open (a failed COMMIT included), so
            // nothing after a failure is stored and the connection is never left in it.
            var promise = serialized(self.name, function () {
                return call('backgroundExecuteSqlBatch', { dbargs: { dbname: self.name }, executes: executes, atomic: true })
                    .then(function (entries) {
                        var last = entries[entries.length - 1];
                        if (entries.length === executes.length && last && last.type === 'success') {
                            return entries.slice(1, -1).map(function (e) { return e.result; });
                        }
                        var reason = toError(last ? last.error : 'the transaction did not run');
                        if (last) reason.statement = last.qid;
                        throw reason;
                    });
            });
            return settle(promise.catch(function (e) { throw toError(e); }), success, error);
        };

        Database.prototype.close = function (success, error) {
            var self = this;
            var promise = serialized(self.name, function () { return call('close', { path: self.name }); });
            return settle(promise.catch(function (e) { throw toError(e); }), success, error);
        };

        // Opens (or reuses) a database. options: { name, location: 'docs' | 'libs' |
        // 'nosync', createFromResource: true to start from the app's www/<name> }.
        // With callbacks it returns the Database at once (statements sent now wait for
        // the open); without, a Promise of the Database.
        function open(options, success, error) {
            if (typeof options === 'string') options = { name: options };
            if (!options || typeof options.name !== 'string' || !options.name) {
                throw new TypeError('open needs a database name');
            }
            var argument = { name: options.name, dblocation: locationOf(options) };
            if (options.createFromResource) argument.createFromResource = 1;
            var db;
            var opened = serialized(options.name, function () { return call('open', argument); })
                .then(function () { return db; }, function (e) { throw toError(e); });
            db = new Database(options.name, argument.dblocation, opened);
            // An unanswered rejection here is reported through the callbacks or Promise.
            opened.catch(function () {});
            if (typeof success !== 'function' && typeof error !== 'function') return opened;
            settle(opened, success, error);
            return db;
        }

        // Deletes the database file (closing its connection first). options as open's.
        function deleteDatabase(options, success, error) {
            if (typeof options === 'string') options = { name: options };
            if (!options || typeof options.name !== 'string' || !options.name) {
                throw new TypeError('deleteDatabase needs a database name');
            }
            var argument = { path: options.name, dblocation: locationOf(options) };
            var promise = serialized(options.name, function () { return call('delete', argument); });
            return settle(promise.catch(function (e) { throw toError(e); }), success, error);
        }

        module.exports = {
            open: open,
            deleteDatabase: deleteDatabase,
            Database: Database,
            locations: LOCATIONS.slice()
        };
    });

    hybrid.sqlite = hybrid.require('hybrid/sqlite');
})(window);
