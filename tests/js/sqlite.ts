// Typed use of the page's SQL module.

async function notes(): Promise<number> {
    const db = await hybrid.sqlite.open({ name: 'notes.db', location: 'docs' });
    await db.executeSql('CREATE TABLE IF NOT EXISTS notes (text TEXT)');
    const results = await db.sqlBatch([['INSERT INTO notes (text) VALUES (?)', ['hi']]]);
    const rows = (await db.executeSql('SELECT * FROM notes')).rows;
    await hybrid.require('hybrid/sqlite').deleteDatabase('notes.db');
    return results.length + rows.length;
}

export { notes };
