import { ptBR } from './pt-BR.js';
import { en } from './en.js';
import { es } from './es.js';

export const translationTables = { 'pt-BR': ptBR, en, es };
export const LANGUAGE_CODES = ['pt-BR', 'en', 'es'];
