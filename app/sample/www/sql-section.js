/*
 * The sample app's SQL section: a small notes table in Documents/sample.db. On the first
 * run it creates the table and inserts three notes in one transaction; every run lists
 * the notes, and the form adds one more. Load it after hybrid.js; it adds
 * its own section to the page. When the first listing is shown it sets
 * window.hybridSqlSampleReport (the listing as text) for report runs.
 */
(function () {
    'use strict';

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function buildSection() {
        var section = element('section', { id: 'sql-section' });
        section.appendChild(element('h2', {}, 'SQL database'));
        section.appendChild(element('p', {}, 'Notes stored by the native SQLDatabasePlugin in Documents/sample.db.'));
        var form = element('form', { id: 'sql-form' });
        form.appendChild(element('input', { id: 'sql-text', type: 'text', value: 'Another note', 'aria-label': 'Note text' }));
        form.appendChild(element('button', { type: 'submit' }, 'Add note'));
        section.appendChild(form);
        section.appendChild(element('ul', { id: 'sql-rows' }));
        section.appendChild(element('p', { id: 'sql-status' }));
        document.body.appendChild(section);
        return section;
    }

    document.addEventListener('shellready', function () {
        var section = buildSection();
        var list = section.querySelector('#sql-rows');
        var status = section.querySelector('#sql-status');
        var db = hybrid.sqlite.open({ name: 'sample.db' }, null, function (error) {
            status.textContent = 'open failed: ' + error.message;
        });

        function showNotes() {
            return db.executeSql('SELECT id, text FROM notes ORDER BY id').then(function (result) {
                list.textContent = '';
                var lines = result.rows.map(function (row) {
                    var line = '#' + row.id + ' ' + row.text;
                    list.appendChild(element('li', {}, line));
                    return line;
                });
                status.textContent = result.rows.length + ' notes';
                return lines;
            });
        }

        function fail(error) {
            status.textContent = 'SQL error ' + error.code + ': ' + error.message;
        }

        db.executeSql('CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)')
            .then(function () { return db.executeSql('SELECT count(*) AS n FROM notes'); })
            .then(function (result) {
                if (result.rows[0].n > 0) return null;
                return db.sqlBatch([
                    ['INSERT INTO notes (text) VALUES (?)', ['Buy figs']],
                    ['INSERT INTO notes (text) VALUES (?)', ['Call Ada']],
                    ['INSERT INTO notes (text) VALUES (?)', ['Water the plants']]
                ]);
            })
            .then(showNotes)
            .then(function (lines) {
                window.hybridSqlSampleReport = 'SQL sample: ' + lines.length + ' notes\n' + lines.join('\n');
            }, fail);

        section.querySelector('#sql-form').addEventListener('submit', function (event) {
            event.preventDefault();
            var text = section.querySelector('#sql-text').value;
            db.executeSql('INSERT INTO notes (text) VALUES (?)', [text]).then(showNotes).catch(fail);
        });
    });
})();
