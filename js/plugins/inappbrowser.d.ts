type HybridInAppBrowserEventType = 'loadstart' | 'loadstop' | 'loaderror' | 'exit';

interface HybridInAppBrowserEvent {
    type: HybridInAppBrowserEventType;
    /** The URL asked for (loadstart) or shown (loadstop, loaderror); absent on exit. */
    url?: string;
    /** loaderror: the web view's error code and message. */
    code?: number;
    message?: string;
}

/** One browser window opened by open(). */
interface HybridInAppBrowserWindow {
    addEventListener(type: HybridInAppBrowserEventType, listener: (event: HybridInAppBrowserEvent) => void): void;
    removeEventListener(type: HybridInAppBrowserEventType, listener: (event: HybridInAppBrowserEvent) => void): void;
    /** Closes the window; "exit" follows. */
    close(): void;
    /** Shows a window opened with hidden=yes. */
    show(): void;
    /** Runs script in the window; callback gets [value of the code] (or nothing for a file). */
    executeScript(details: { code: string } | { file: string }, callback?: (result: any[]) => void): void;
    /** Adds style to the window's page; callback runs once it is in. */
    insertCSS(details: { code: string } | { file: string }, callback?: () => void): void;
}

/** Browser windows of the app (module "hybrid/inappbrowser"). */
interface HybridInAppBrowser {
    /**
     * target: "_self" (this page, when the app may load the URL), "_system" (the desktop's
     * default application) or "_blank"/anything else (a window of its own). options:
     * "key=value" pairs separated by commas (location, toolbar, toolbarposition,
     * closebuttoncaption, hidden, clearcache, clearsessioncache, ...).
     */
    open(url: string, target?: string, options?: string): HybridInAppBrowserWindow;
    /** Makes window.open(url, target, features) call open (target "_blank" by default). */
    replaceWindowOpen(): void;
}

interface Hybrid {
    inAppBrowser: HybridInAppBrowser;
}

interface HybridRequire {
    (id: 'hybrid/inappbrowser'): HybridInAppBrowser;
}
