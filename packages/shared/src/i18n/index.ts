export { tr, type LocaleTr } from './tr';
export { en } from './en';
