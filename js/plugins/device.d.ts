/** The device the page runs on (module "hybrid/device"). */
interface HybridDevice {
    /** True once the shell has answered. */
    readonly available: boolean;
    /** The machine's maker (DMI vendor), or "unknown". */
    readonly manufacturer: string | null;
    /** The hardware model (DMI product name, else the architecture). */
    readonly model: string | null;
    /** "Linux". */
    readonly platform: string | null;
    /** The operating system's version. */
    readonly version: string | null;
    /** The installation identifier, the same for the life of the app's data. */
    readonly uuid: string | null;
    /** The shell's version, "3.8.0". */
    readonly shell: string | null;
    /** Resolves with this object once it is filled. */
    readonly ready: Promise<HybridDevice>;
    /** Asks the shell again. */
    getInfo(success?: (device: HybridDevice) => void, error?: (message: string) => void): void;
}

interface Hybrid {
    device: HybridDevice;
}

interface HybridRequire {
    (id: 'hybrid/device'): HybridDevice;
}
