/** The launch image over the page (module "hybrid/splashscreen"). */
interface HybridSplashscreen {
    /** Covers the page with the launch image again. */
    show(): void;
    /** Takes the launch image away (fading, as the preferences say). */
    hide(): void;
}

interface Hybrid {
    splashscreen: HybridSplashscreen;
}

interface HybridRequire {
    (id: 'hybrid/splashscreen'): HybridSplashscreen;
}
