// Typed use of the page's file module.

async function saveNote(text: string): Promise<string> {
    const files = hybrid.file;
    const fs = await files.requestFileSystem(files.PERSISTENT, 0);
    const dir = await fs.root.getDirectory('notes', { create: true });
    const entry = await dir.getFile('note.txt', { create: true });
    const writer = await entry.createWriter();
    writer.onprogress = (event) => console.log(event.loaded, event.total);
    await writer.write(text);
    writer.seek(0);
    await writer.truncate(writer.length);
    const file = await entry.file();
    const back = await files.FileReader.readAsText(file.slice(0, 100), 'UTF-8');
    const bytes: ArrayBuffer = await files.FileReader.readAsArrayBuffer(file);
    const reader = new files.FileReader();
    reader.onload = () => console.log(reader.result);
    reader.readAsDataURL(file);
    const listed = await dir.createReader().readEntries();
    const moved = await entry.moveTo(fs.root, 'moved.txt');
    await moved.remove();
    const resolved = await hybrid.require('hybrid/file').resolveLocalFileSystemURL(dir.toURL());
    const assets = await files.listAssets();
    try {
        await dir.getFile('missing.txt');
    } catch (e) {
        if ((e as { code: number }).code === files.FileError.NOT_FOUND_ERR) console.log('missing');
    }
    return back + bytes.byteLength + listed.length + resolved.fullPath + assets.length;
}

export { saveNote };
