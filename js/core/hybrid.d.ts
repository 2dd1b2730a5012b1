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

/**
 * The module loader. Each plugin module's declarations add its own overload by merging
 * into this interface: `interface HybridRequire { (id: 'hybrid/x'): HybridX; }`.
 */
interface HybridRequire {
    (id: 'hybrid/exec'): HybridExec;
    (id: string): any;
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
