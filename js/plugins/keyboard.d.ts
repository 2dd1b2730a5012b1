/**
 * The on-screen keyboard (module "hybrid/keyboard"). The window receives
 * "native.keyboardshow" and "native.showkeyboard" (event.keyboardHeight in points) when
 * it is about to appear, "native.keyboardhide" and "native.hidekeyboard" when it goes.
 */
interface HybridKeyboard {
    /** True between the show and hide events (set before they fire). */
    isVisible: boolean;
    /** Kept by the shell; a desktop keyboard has no accessory bar. */
    hideKeyboardAccessoryBar(hide: boolean): void;
    /** Freezes the page's scrolling (every scroll snaps back to the top) or frees it. */
    disableScroll(disable: boolean): void;
    /** Takes the focus from the focused field, so the keyboard goes. */
    close(): void;
    /** Not supported: the shell only logs it. */
    show(): void;
}

interface HybridPlugins {
    Keyboard: HybridKeyboard;
}

interface Hybrid {
    plugins: HybridPlugins;
}

interface HybridRequire {
    (id: 'hybrid/keyboard'): HybridKeyboard;
}
