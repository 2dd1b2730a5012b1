// hybrid/file-opener: hands a file to another application (hybrid.fileOpener).

interface HybridFileOpenerError {
    status: '9';
    /** "Could not handle UTI" (no application for the type) or "File not found". */
    message: string;
}

interface HybridFileOpener {
    /** A local path or file:// URL; the MIME type is optional. Resolves with "" once offered. */
    open(file: string, mimeType?: string | null): Promise<''>;
    open(file: string, mimeType: string | null | undefined, success: (value: '') => void,
         fail?: (error: HybridFileOpenerError) => void): void;
}

interface Hybrid {
    /** Opening files in other applications (module "hybrid/file-opener"). */
    fileOpener: HybridFileOpener;
}

interface HybridModuleObject {
    (id: 'hybrid/file-opener'): HybridFileOpener;
}
