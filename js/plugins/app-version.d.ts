/** The application's name, identifier and versions (module "hybrid/app-version"). */
interface HybridAppVersion {
    /** "CFBundleDisplayName". */
    getAppName(): Promise<string | undefined>;
    getAppName(success: (name: string | undefined) => void, error?: (message: string) => void): void;
    /** "CFBundleIdentifier". */
    getPackageName(): Promise<string | undefined>;
    getPackageName(success: (id: string | undefined) => void, error?: (message: string) => void): void;
    /** "CFBundleShortVersionString", else "CFBundleVersion". */
    getVersionNumber(): Promise<string | undefined>;
    getVersionNumber(success: (version: string | undefined) => void, error?: (message: string) => void): void;
    /** "CFBundleVersion". */
    getVersionCode(): Promise<string | undefined>;
    getVersionCode(success: (code: string | undefined) => void, error?: (message: string) => void): void;
}

interface Hybrid {
    appVersion: HybridAppVersion;
}

interface HybridRequire {
    (id: 'hybrid/app-version'): HybridAppVersion;
}
