// hybrid/file-transfer: uploads and downloads with progress (hybrid.transfer).

interface HybridFileTransferProgress {
    type: 'progress';
    lengthComputable: boolean;
    loaded: number;
    total: number;
}

/** Codes: 1 file not found or local file failure, 2 invalid URL, 3 connection or HTTP failure, 4 aborted. */
interface HybridFileTransferError {
    code: 1 | 2 | 3 | 4 | null;
    source: string | null;
    target: string | null;
    /** The HTTP status, for code 3 and local failures after the response. */
    http_status: number | null;
    /** The response body as text, or the failure's message. */
    body: string | null;
}

interface HybridFileTransferErrorConstructor {
    new (code: number, source?: string, target?: string, status?: number, body?: string): HybridFileTransferError;
    readonly FILE_NOT_FOUND_ERR: 1;
    readonly INVALID_URL_ERR: 2;
    readonly CONNECTION_ERR: 3;
    readonly ABORT_ERR: 4;
}

interface HybridFileUploadOptions {
    /** The form field of the file part (default "file"). */
    fileKey?: string | null;
    /** The file name sent (default "no-filename"). */
    fileName?: string | null;
    /** The file part's Content-Type (none by default). */
    mimeType?: string | null;
    /** Further form fields; "__cookie" becomes the Cookie header. */
    params?: Record<string, string | number | boolean | null> | null;
    /** Request headers; an array value sends the field once per element. */
    headers?: Record<string, string | number | null | Array<string | number>> | null;
    /** Default "POST". */
    httpMethod?: string | null;
    /** Stream the body (default true). */
    chunkedMode?: boolean;
}

interface HybridFileUploadOptionsConstructor {
    new (fileKey?: string, fileName?: string, mimeType?: string,
         params?: HybridFileUploadOptions['params'], headers?: HybridFileUploadOptions['headers'],
         httpMethod?: string): HybridFileUploadOptions;
}

interface HybridFileUploadResult {
    bytesSent: number;
    responseCode: number;
    /** The response body and headers, when the body is UTF-8 text. */
    response?: string;
    headers?: Record<string, string>;
}

/** The downloaded file, as the file API describes entries. */
interface HybridDownloadedEntry {
    isFile: boolean;
    isDirectory: boolean;
    name: string;
    fullPath: string;
    filesystemName: string;
    nativeURL: string;
}

interface HybridFileTransfer {
    onprogress: ((event: HybridFileTransferProgress) => void) | null;
    upload(source: string, server: string): Promise<HybridFileUploadResult>;
    upload(source: string, server: string, success: null | undefined, fail: null | undefined,
           options?: HybridFileUploadOptions, trustAllHosts?: boolean): Promise<HybridFileUploadResult>;
    upload(source: string, server: string, success: (result: HybridFileUploadResult) => void,
           fail?: (error: HybridFileTransferError) => void, options?: HybridFileUploadOptions,
           trustAllHosts?: boolean): void;
    download(source: string, target: string): Promise<HybridDownloadedEntry>;
    download(source: string, target: string, success: null | undefined, fail: null | undefined,
             trustAllHosts?: boolean, options?: { headers?: HybridFileUploadOptions['headers'] }): Promise<HybridDownloadedEntry>;
    download(source: string, target: string, success: (entry: HybridDownloadedEntry) => void,
             fail?: (error: HybridFileTransferError) => void, trustAllHosts?: boolean,
             options?: { headers?: HybridFileUploadOptions['headers'] }): void;
    /** Ends the running transfer with code 4. */
    abort(): void;
}

interface HybridTransfer {
    FileTransfer: { new (): HybridFileTransfer };
    FileUploadOptions: HybridFileUploadOptionsConstructor;
    FileTransferError: HybridFileTransferErrorConstructor;
}

interface Hybrid {
    /** Uploads and downloads (module "hybrid/file-transfer"). */
    transfer: HybridTransfer;
}

interface HybridModuleObject {
    (id: 'hybrid/file-transfer'): HybridTransfer;
}
