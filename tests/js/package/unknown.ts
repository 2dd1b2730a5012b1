// Must not compile: the package exports the page library's modules only.
import { sqlitee } from 'hybridshell-page';
export const db = sqlitee;
