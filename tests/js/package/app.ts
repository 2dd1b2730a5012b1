// An app's script built with a bundler: the page library imported from its package folder
// by name, typed by the package's declarations.
import hybrid, { sqlite, toast, appVersion, exec } from 'hybridshell-page';

export async function start(): Promise<string> {
    const db = await sqlite.open({ name: 'notes.db' });
    await db.executeSql('CREATE TABLE IF NOT EXISTS notes (text TEXT)');
    const result = await db.executeSql('SELECT text FROM notes');
    toast.showShortBottom(`${result.rows.length} notes`);
    exec(() => undefined, () => undefined, 'Echo', 'echo', ['ping']);
    const version = await appVersion.getVersionNumber();
    return `${version ?? '?'} ${hybrid.shellReady}`;
}
