// Opens a database through the sqlite module, inserts 1,000 rows in one transaction,
// reads them back and checks them, tries a failing transaction and the regexp function,
// then sets window.hybridReport (one line per check).
(function () {
    'use strict';

    var ROWS = 1000;
    var sqlite = hybrid.sqlite;

    function label(i) { return 'item ' + i + ' \u00e9\u00e8'; }

    function run() {
        var lines = [];
        var db;
        return sqlite.open({ name: 'e2e.db' }).then(function (opened) {
            db = opened;
            lines.push('open: ok');
            return db.executeSql('CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT, weight REAL, flag)');
        }).then(function () {
            var statements = [];
            for (var i = 1; i <= ROWS; i++) {
                statements.push(['INSERT INTO items (label, weight, flag) VALUES (?, ?, ?)',
                                 [label(i), i / 4, i % 2 === 0]]);
            }
            return db.sqlBatch(statements);
        }).then(function (results) {
            var last = results[results.length - 1];
            lines.push('insert: ' + results.length + ' results, last insertId ' + last.insertId +
                       ', rowsAffected ' + last.rowsAffected);
            return db.executeSql('SELECT id, label, weight, flag FROM items ORDER BY id');
        }).then(function (result) {
            var rows = result.rows;
            var wrong = rows.filter(function (row, k) {
                var i = k + 1;
                return row.id !== i || row.label !== label(i) || row.weight !== i / 4 ||
                       row.flag !== (i % 2 === 0 ? '1' : '0');
            });
            lines.push('read back: ' + rows.length + ' rows, ' + wrong.length + ' differ');
            // A transaction whose second statement fails leaves nothing behind.
            return db.sqlBatch([['INSERT INTO items (label) VALUES (?)', ['extra']], 'INSERT INTO nowhere VALUES (1)'])
                .then(function () { return 'committed?!'; }, function (error) {
                    return 'code ' + error.code + ' at statement ' + error.statement;
                });
        }).then(function (outcome) {
            lines.push('failing transaction: ' + outcome);
            // A statement that rolls the transaction back itself: what follows must not
            // be stored on its own.
            return db.sqlBatch([['INSERT INTO items (label) VALUES (?)', ['extra']],
                                ['INSERT OR ROLLBACK INTO items (id, label) VALUES (1, ?)', ['clash']],
                                ['INSERT INTO items (label) VALUES (?)', ['extra']]])
                .then(function () { return 'committed?!'; }, function (error) {
                    return 'code ' + error.code + ' at statement ' + error.statement;
                });
        }).then(function (outcome) {
            lines.push('self-ending transaction: ' + outcome);
            // COMMIT fails on a deferred foreign key; the next transaction still works.
            return db.executeSql('PRAGMA foreign_keys = ON').then(function () {
                return db.executeSql('CREATE TABLE notes (item INTEGER REFERENCES items(id) DEFERRABLE INITIALLY DEFERRED)');
            }).then(function () {
                return db.sqlBatch([['INSERT INTO notes VALUES (?)', [5000]]]);
            }).then(function () { return 'committed?!'; }, function (error) {
                return 'code ' + error.code + ' at statement ' + error.statement;
            });
        }).then(function (outcome) {
            lines.push('failed commit: ' + outcome);
            return db.sqlBatch([['INSERT INTO notes VALUES (?)', [1]]]).then(function () {
                return db.executeSql('SELECT count(*) AS n FROM notes');
            });
        }).then(function (result) {
            lines.push('next transaction: ' + result.rows[0].n + ' note');
            return db.executeSql("SELECT count(*) AS n, sum(label REGEXP '^item [0-9]+0 ') AS tens FROM items");
        }).then(function (result) {
            lines.push('count: ' + result.rows[0].n + ', labels ending in 0: ' + result.rows[0].tens);
            return db.executeSql('SELEC 1').then(function () { return 'no error?!'; }, function (error) {
                return 'code ' + error.code;
            });
        }).then(function (outcome) {
            lines.push('syntax error: ' + outcome);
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
