type HybridToastDuration = 'short' | 'long';
type HybridToastPosition = 'top' | 'center' | 'bottom';

/** Short notices over the page (module "hybrid/toast"). One is shown at a time. */
interface HybridToast {
    /**
     * Shows a notice for 2 ("short") or 5 ("long") seconds. position may also be
     * { position, addPixelsY } to shift it vertically. error gets the shell's message for
     * a position or duration it does not know.
     */
    show(message: string, duration: HybridToastDuration,
         position: HybridToastPosition | { position: HybridToastPosition; addPixelsY?: number },
         success?: () => void, error?: (message: string) => void): void;
    showShortTop(message: string, success?: () => void, error?: (message: string) => void): void;
    showShortCenter(message: string, success?: () => void, error?: (message: string) => void): void;
    showShortBottom(message: string, success?: () => void, error?: (message: string) => void): void;
    showLongTop(message: string, success?: () => void, error?: (message: string) => void): void;
    showLongCenter(message: string, success?: () => void, error?: (message: string) => void): void;
    showLongBottom(message: string, success?: () => void, error?: (message: string) => void): void;
    /** Fades out the current notice, if any. */
    hide(success?: () => void, error?: (message: string) => void): void;
}

interface Hybrid {
    toast: HybridToast;
}

interface HybridRequire {
    (id: 'hybrid/toast'): HybridToast;
}
