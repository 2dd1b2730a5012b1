/** Lines in the shell's log (module "hybrid/logger"). */
interface HybridLogger {
    /** Writes "LEVEL: message", or the message alone for "LOG". */
    logLevel(level: string, message: string): void;
    log(...values: unknown[]): void;
    debug(...values: unknown[]): void;
    info(...values: unknown[]): void;
    warn(...values: unknown[]): void;
    error(...values: unknown[]): void;
}

interface Hybrid {
    logger: HybridLogger;
}

interface HybridRequire {
    (id: 'hybrid/logger'): HybridLogger;
}
