// The notes app: notes kept in an SQL database (the SQLDatabasePlugin service through
// hybrid.sqlite), a notice (hybrid.toast) on every save, and an export of every note to
// notes.txt in the app's persistent file system (hybrid.file).
//
// On its first start the page saves a note (later, it loads the saved ones), reads the
// list back and exports it; what it saw becomes window.hybridReport, which
// `hybridshell --report` prints.
(function () {
    'use strict';

    var list = document.getElementById('notes');
    var status = document.getElementById('status');
    var db;

    function loadNotes() {
        return db.executeSql('SELECT id, text FROM notes ORDER BY id').then(function (result) {
            list.textContent = '';
            return result.rows.map(function (row) {
                var item = document.createElement('li');
                item.textContent = row.text;
                list.appendChild(item);
                return row.text;
            });
        });
    }

    function saveNote(text) {
        return db.executeSql('INSERT INTO notes (text) VALUES (?)', [text]).then(function () {
            if (hybrid.toast) hybrid.toast.show('Saved', 'short', 'bottom');
            return loadNotes();
        });
    }

    // Writes every note, one a line, to notes.txt; resolves with the text read back.
    function exportNotes(notes) {
        var files = hybrid.file;
        return files.requestFileSystem(files.PERSISTENT, 0).then(function (fs) {
            return fs.root.getFile('notes.txt', { create: true });
        }).then(function (entry) {
            return entry.createWriter().then(function (writer) {
                return writer.write(notes.join('\n') + '\n');
            }).then(function () {
                return entry.file();
            });
        }).then(function (file) {
            return files.FileReader.readAsText(file);
        });
    }

    function fail(error) {
        status.textContent = 'Failed: ' + (error && (error.message || error.code) || error);
        window.hybridReport = status.textContent;
    }

    document.addEventListener('shellready', function () {
        db = hybrid.sqlite.open({ name: 'notes.db' }, null, fail);
        var lines = [];
        db.executeSql('CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)')
            .then(function () { return db.executeSql('SELECT count(*) AS n FROM notes'); })
            .then(function (result) {
                if (result.rows[0].n > 0) {
                    lines.push('loaded ' + result.rows[0].n + ' notes');
                    return loadNotes();
                }
                lines.push('saved a first note');
                return saveNote('Welcome to @APP_NAME@');
            })
            .then(function (notes) {
                lines.push('notes: ' + notes.join(' | '));
                return exportNotes(notes);
            })
            .then(function (text) {
                lines.push('exported: ' + text.trim().split('\n').length + ' lines');
                status.textContent = 'Exported to notes.txt';
                window.hybridReport = '@APP_NAME@\n' + lines.join('\n');
            })
            .catch(fail);

        document.getElementById('note-form').addEventListener('submit', function (event) {
            event.preventDefault();
            var input = /** @type {HTMLInputElement} */ (document.getElementById('note-text'));
            if (!input.value.trim()) return;
            saveNote(input.value.trim()).then(function () { input.value = ''; }).catch(fail);
        });
        document.getElementById('export').addEventListener('click', function () {
            loadNotes().then(exportNotes).then(function (text) {
                status.textContent = 'Exported ' + text.trim().split('\n').length + ' notes to notes.txt';
            }).catch(fail);
        });
    });
})();
