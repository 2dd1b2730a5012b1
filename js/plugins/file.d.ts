/** The codes of failed file operations. */
interface HybridFileErrorConstructor {
    new (code: number): HybridFileError;
    readonly NOT_FOUND_ERR: 1;
    readonly SECURITY_ERR: 2;
    readonly ABORT_ERR: 3;
    readonly NOT_READABLE_ERR: 4;
    readonly ENCODING_ERR: 5;
    readonly NO_MODIFICATION_ALLOWED_ERR: 6;
    readonly INVALID_STATE_ERR: 7;
    readonly SYNTAX_ERR: 8;
    readonly INVALID_MODIFICATION_ERR: 9;
    readonly QUOTA_EXCEEDED_ERR: 10;
    readonly TYPE_MISMATCH_ERR: 11;
    readonly PATH_EXISTS_ERR: 12;
}

interface HybridFileError {
    code: number;
    message?: string;
}

type HybridFileErrorCallback = (error: HybridFileError) => void;

interface HybridFileSystem {
    readonly name: string;
    root: HybridDirectoryEntry;
}

interface HybridFileMetadata {
    modificationTime: Date;
    size: number;
}

interface HybridEntry {
    readonly isFile: boolean;
    readonly isDirectory: boolean;
    readonly name: string;
    /** The path inside its file system; a directory's ends with "/". */
    readonly fullPath: string;
    readonly filesystem: HybridFileSystem;
    /** The entry's file: URL (app folders) or assets-library: URL (photo library). */
    readonly nativeURL: string | null;
    /** "hsfile://localhost/<file system><fullPath>", loadable by <img>, <video>, fetch. */
    toURL(): string;
    toInternalURL(): string;
    getMetadata(): Promise<HybridFileMetadata>;
    getMetadata(success: (metadata: HybridFileMetadata) => void, error?: HybridFileErrorCallback): void;
    /** { "com.apple.MobileBackup": 1 } leaves the entry out of backups. */
    setMetadata(success?: (() => void) | null, error?: HybridFileErrorCallback | null, metadata?: object): Promise<unknown> | void;
    moveTo(parent: HybridDirectoryEntry, newName?: string): Promise<HybridEntry>;
    moveTo(parent: HybridDirectoryEntry, newName: string | undefined, success: (entry: HybridEntry) => void, error?: HybridFileErrorCallback): void;
    copyTo(parent: HybridDirectoryEntry, newName?: string): Promise<HybridEntry>;
    copyTo(parent: HybridDirectoryEntry, newName: string | undefined, success: (entry: HybridEntry) => void, error?: HybridFileErrorCallback): void;
    remove(): Promise<void>;
    remove(success: () => void, error?: HybridFileErrorCallback): void;
    getParent(): Promise<HybridDirectoryEntry>;
    getParent(success: (entry: HybridDirectoryEntry) => void, error?: HybridFileErrorCallback): void;
}

interface HybridFileEntry extends HybridEntry {
    file(): Promise<HybridFile>;
    file(success: (file: HybridFile) => void, error?: HybridFileErrorCallback): void;
    createWriter(): Promise<HybridFileWriter>;
    createWriter(success: (writer: HybridFileWriter) => void, error?: HybridFileErrorCallback): void;
}

interface HybridGetOptions {
    create?: boolean;
    exclusive?: boolean;
}

interface HybridDirectoryEntry extends HybridEntry {
    createReader(): HybridDirectoryReader;
    getFile(path: string, options?: HybridGetOptions): Promise<HybridFileEntry>;
    getFile(path: string, options: HybridGetOptions | undefined, success: (entry: HybridFileEntry) => void, error?: HybridFileErrorCallback): void;
    getDirectory(path: string, options?: HybridGetOptions): Promise<HybridDirectoryEntry>;
    getDirectory(path: string, options: HybridGetOptions | undefined, success: (entry: HybridDirectoryEntry) => void, error?: HybridFileErrorCallback): void;
    removeRecursively(): Promise<void>;
    removeRecursively(success: () => void, error?: HybridFileErrorCallback): void;
}

interface HybridDirectoryReader {
    /** The first call lists the directory; later calls give [] (the end). */
    readEntries(): Promise<HybridEntry[]>;
    readEntries(success: (entries: HybridEntry[]) => void, error?: HybridFileErrorCallback): void;
}

/** A file (or a slice of one) to read. */
interface HybridFile {
    readonly name: string;
    readonly localURL: string;
    readonly type: string | null;
    readonly lastModifiedDate: Date | null;
    readonly lastModified: number | null;
    readonly size: number;
    readonly start: number;
    readonly end: number;
    slice(start?: number, end?: number): HybridFile;
}

interface HybridFileProgressEvent {
    type: string;
    target: any;
    loaded: number;
    total: number;
}

type HybridFileEventHandler = ((event: HybridFileProgressEvent) => void) | null;

interface HybridFileReader {
    readonly readyState: 0 | 1 | 2;
    readonly result: string | ArrayBuffer | null;
    readonly error: HybridFileError | null;
    onloadstart: HybridFileEventHandler;
    onprogress: HybridFileEventHandler;
    onload: HybridFileEventHandler;
    onerror: HybridFileEventHandler;
    onloadend: HybridFileEventHandler;
    onabort: HybridFileEventHandler;
    /** Only "UTF-8" (the default) is supported. */
    readAsText(file: HybridFile, encoding?: string): void;
    readAsDataURL(file: HybridFile): void;
    readAsArrayBuffer(file: HybridFile): void;
    readAsBinaryString(file: HybridFile): void;
    abort(): void;
}

interface HybridFileReaderConstructor {
    new (): HybridFileReader;
    readonly EMPTY: 0;
    readonly LOADING: 1;
    readonly DONE: 2;
    readAsText(file: HybridFile, encoding?: string): Promise<string>;
    readAsDataURL(file: HybridFile): Promise<string>;
    readAsArrayBuffer(file: HybridFile): Promise<ArrayBuffer>;
    readAsBinaryString(file: HybridFile): Promise<string>;
}

interface HybridFileWriter {
    readonly fileName: string;
    readonly localURL: string;
    readonly length: number;
    readonly position: number;
    readonly readyState: 0 | 1 | 2;
    readonly error: HybridFileError | null;
    onwritestart: HybridFileEventHandler;
    onprogress: HybridFileEventHandler;
    onwrite: HybridFileEventHandler;
    onerror: HybridFileEventHandler;
    onabort: HybridFileEventHandler;
    onwriteend: HybridFileEventHandler;
    /** Writes at the position (text as UTF-8); what followed the position is cut off. */
    write(data: string | ArrayBuffer | ArrayBufferView | Blob): Promise<void>;
    /** Negative offsets count from the end; the position stays within the length. */
    seek(offset: number): void;
    truncate(size: number): Promise<void>;
    abort(): void;
}

interface HybridFileWriterConstructor {
    readonly INIT: 0;
    readonly WRITING: 1;
    readonly DONE: 2;
}

interface HybridAsset {
    /** "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>", loadable by <img>. */
    url: string;
    fullPath: string;
    name: string;
    type: string;
    size: number;
    lastModifiedDate: number;
}

interface HybridAppPaths {
    applicationDirectory: string;
    applicationStorageDirectory: string;
    dataDirectory: string;
    syncedDataDirectory: string;
    documentsDirectory: string;
    cacheDirectory: string;
    tempDirectory: string;
}

interface HybridFileModule {
    /** Bytes per bridge call in large reads and writes. */
    readonly CHUNK_SIZE: number;
    readonly LocalFileSystem: { readonly TEMPORARY: 0; readonly PERSISTENT: 1 };
    readonly TEMPORARY: 0;
    readonly PERSISTENT: 1;
    readonly FileError: HybridFileErrorConstructor;
    readonly FileReader: HybridFileReaderConstructor;
    readonly FileWriter: HybridFileWriterConstructor;
    /** type: an index of the shell's file systems (0 temporary, 1 persistent, ...). */
    requestFileSystem(type: number, size?: number): Promise<HybridFileSystem>;
    requestFileSystem(type: number, size: number, success: (fs: HybridFileSystem) => void, error?: HybridFileErrorCallback): void;
    resolveLocalFileSystemURL(url: string): Promise<HybridEntry>;
    resolveLocalFileSystemURL(url: string, success: (entry: HybridEntry) => void, error?: HybridFileErrorCallback): void;
    requestAllPaths(): Promise<HybridAppPaths>;
    requestAllPaths(success: (paths: HybridAppPaths) => void, error?: HybridFileErrorCallback): void;
    getFreeDiskSpace(): Promise<number>;
    getFreeDiskSpace(success: (bytes: number) => void, error?: HybridFileErrorCallback): void;
    /** The photo library, newest first. */
    listAssets(): Promise<HybridAsset[]>;
    listAssets(success: (assets: HybridAsset[]) => void, error?: HybridFileErrorCallback): void;
}

interface Hybrid {
    /** The app's files and the photo library (module "hybrid/file"). */
    file: HybridFileModule;
}

interface HybridRequire {
    (id: 'hybrid/file'): HybridFileModule;
}
