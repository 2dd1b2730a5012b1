// Type declarations for hybrid.js, the page's half of the bridge to the hybrid shell.

/** How the page tells the shell that calls are queued. */
type HybridBridgeMode = 'auto' | 'message' | 'hsbridge' | 'fragment' | 'xhr';

/** A plugin's answer as a callback sees it: binary results arrive as ArrayBuffer. */
type HybridMessage = any;

type HybridSuccess = (...message: HybridMessage[]) => void;
type HybridFailure = (...error: HybridMessage[]) => void;

/** Arguments of a call: JSON values; top-level ArrayBuffers and typed arrays are sent as binary. */
type HybridArgument = unknown | ArrayBuffer | ArrayBufferView;

interface HybridExec {
    /**
     * Queues a call of a plugin action. Without callbacks the shell sends no answer.
     * A multipart result calls `success` with one argument per part.
     */
    (success: HybridSuccess | null | undefined, fail: HybridFailure | null | undefined,
     service: string, action: string, args?: HybridArgument[]): void;

    /** The same call as a Promise: resolves with the first success, rejects with the first failure. */
    promise<T = HybridMessage>(service: string, action: string, args?: HybridArgument[]): Promise<T>;

    /** The queued calls as one batch (JSON text), or "" when none; empties the queue. Called by the shell. */
    fetchQueuedCalls(): string;
    /**
     * Delivers one result (status 1 OK calls success, 0 keeps the callback silently, others
     * call failure) and returns the calls queued meanwhile. Called by the shell.
     */
    deliverResult(callbackId: string, status: number, message: HybridMessage, keepCallback: 0 | 1 | boolean): string;
    /** Runs script from the shell and returns the calls queued meanwhile. */
    evalAndFetch(func: () => void): string;

    readonly jsToNativeModes: { message: 'message'; hsbridge: 'hsbridge'; fragment: 'fragment'; xhr: 'xhr' };
    /** Chooses the signal; "auto" (the default) uses the message handler when the shell offers one. */
    setJsToNativeBridgeMode(mode: HybridBridgeMode): void;
    /** The signal the next batch will use. */
    getJsToNativeBridgeMode(): Exclude<HybridBridgeMode, 'auto'>;
    /** Callbacks still registered (waiting, or kept for further results). */
    pendingCallbackCount(): number;
}

interface HybridModuleObject {
    id: string;
    exports: any;
}

type HybridRequire = {
    (id: 'hybrid/exec'): HybridExec;
    (id: 'hybrid/sqlite'): HybridSqlite;
    (id: string): any;
};

/** A SQL value as the page sends it; booleans are stored as 1/0. */
type HybridSqlValue = string | number | boolean | null;

/** A statement: [sql, params], or { sql, params }. */
type HybridSqlStatement = [string, HybridSqlValue[]?] | string | { sql: string; params?: HybridSqlValue[] };

interface HybridSqlResult {
    /** One object per row, column name to value (numbers, text, blobs as base64, null). */
    rows: Array<Record<string, string | number | null>>;
    rowsAffected: number;
    /** The connection's last inserted row id, once it has changed any row. */
    insertId?: number;
}

interface HybridSqlError {
    /** 5 SQL error, 6 constraint violation, 4 disk full, 0 anything else. */
    code: number;
    message: string;
    /** sqlBatch: the failing statement's index. */
    statement?: number | string;
}

interface HybridSqlBatchEntry {
    qid: number | string;
    type: 'success' | 'error';
    result?: HybridSqlResult | HybridSqlError;
    error?: HybridSqlError;
}

type HybridSqlLocation = 'docs' | 'libs' | 'nosync';

interface HybridSqlOpenOptions {
    name: string;
    location?: HybridSqlLocation;
    /** Start from the app's www/<name> on first open. */
    createFromResource?: boolean;
}

interface HybridDatabase {
    readonly name: string;
    readonly location: HybridSqlLocation;
    executeSql(sql: string, params?: HybridSqlValue[]): Promise<HybridSqlResult>;
    executeSql(sql: string, params: HybridSqlValue[], success: (r: HybridSqlResult) => void, error?: (e: HybridSqlError) => void): void;
    /** Every statement runs; one entry per statement. */
    batch(statements: HybridSqlStatement[]): Promise<HybridSqlBatchEntry[]>;
    /** One transaction: committed when all succeed, rolled back at the first failure. */
    sqlBatch(statements: HybridSqlStatement[]): Promise<HybridSqlResult[]>;
    close(): Promise<unknown>;
}

interface HybridSqlite {
    open(options: HybridSqlOpenOptions | string): Promise<HybridDatabase>;
    open(options: HybridSqlOpenOptions | string, success: ((db: HybridDatabase) => void) | null, error?: (e: HybridSqlError) => void): HybridDatabase;
    deleteDatabase(options: HybridSqlOpenOptions | string): Promise<unknown>;
    readonly locations: HybridSqlLocation[];
}

interface Hybrid {
    readonly version: string;
    /** Defines a module; its factory runs on the first require. */
    define(id: string, factory: (require: HybridRequire, exports: any, module: HybridModuleObject) => void): void;
    require: HybridRequire;

    /** Shorthand for require('hybrid/exec')(...). */
    exec: HybridExec;
    /** Shorthand for require('hybrid/exec').promise(...). */
    execPromise<T = HybridMessage>(service: string, action: string, args?: HybridArgument[]): Promise<T>;

    /** Fires a document event; data's members are copied onto the event (and set as detail). */
    fireDocumentEvent(type: string, data?: object | null, bNoDetach?: boolean): void;
    /** Fires a window event the same way. */
    fireWindowEvent(type: string, data?: object | null): void;

    /** SQL databases stored by the shell (module "hybrid/sqlite"). */
    sqlite: HybridSqlite;

    /** True once "shellready" has fired. */
    readonly shellReady: boolean;
}

interface DocumentEventMap {
    /** The bridge is set up and the document has loaded; listeners added later still run. */
    shellready: CustomEvent<undefined>;
    /** The application leaves the foreground. */
    pause: CustomEvent<undefined>;
    /** The application returns to the foreground. */
    resume: CustomEvent<undefined>;
    /** The application became active. */
    active: CustomEvent<undefined>;
    /** The application is about to lose the user's focus. */
    resign: CustomEvent<undefined>;
}

interface Window {
    hybrid: Hybrid;
    /** Set before hybrid.js loads to choose the initial signal. */
    hybridBridgeMode?: HybridBridgeMode;
}

declare var hybrid: Hybrid;
