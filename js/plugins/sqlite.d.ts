// Declarations of the "hybrid/sqlite" module (hybrid.sqlite).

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
    /** sqlBatch: the failing statement's index, or 'begin' / 'commit'. */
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

interface HybridRequire {
    (id: 'hybrid/sqlite'): HybridSqlite;
}

interface Hybrid {
    /** SQL databases stored by the shell (module "hybrid/sqlite"). */
    sqlite: HybridSqlite;
}
