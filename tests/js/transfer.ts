// Typed use of the page's transfer and file opener modules.

async function copyAndOpen(server: string): Promise<number> {
    const ft = new hybrid.transfer.FileTransfer();
    ft.onprogress = (e) => { if (e.lengthComputable) console.log(e.loaded / e.total); };
    const entry = await ft.download(server + '/a.pdf', 'hsfile://localhost/persistent/a.pdf');
    const options = new hybrid.transfer.FileUploadOptions('file', entry.name, 'application/pdf', { a: 1 });
    options.chunkedMode = false;
    const sent = await ft.upload(entry.nativeURL, server + '/up', null, null, options, true);
    ft.download(server + '/b', '/tmp/b', () => ft.abort(), (error) => {
        if (error.code === hybrid.require('hybrid/file-transfer').FileTransferError.ABORT_ERR) console.log(error.body);
    });
    await hybrid.fileOpener.open(entry.nativeURL, 'application/pdf');
    return sent.bytesSent + sent.responseCode;
}

export { copyAndOpen };
